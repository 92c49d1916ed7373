#pragma once
#include <string>

// What the command line needs of the terminal: whether a stream is one, and Ctrl-C.
namespace vantrel::console {

bool isTerminal(int fd);  // 0 stdin, 1 stdout, 2 stderr
// Ctrl-C (and SIGTERM, SIGHUP) counts interrupts; a second one ends the program at once
// (the system closes the port with the process). A closed pipe no longer kills the program.
void installInterruptHandler();
int interrupts();
int terminalWidth();
// Standard output passes its bytes unchanged (Windows would otherwise turn each LF into CR LF,
// so a firmware file's CR LF became CR CR LF). Nothing to do where there is no text mode.
void setStandardOutputBinary();
// One line of the user's answer, without its line end. False when the input ended before
// anything was typed or an interrupt came; an interrupt ends the wait whichever thread the
// system handed the signal to.
bool readAnswerLine(std::string& line);

}  // namespace vantrel::console
