#pragma once
#include <optional>
#include <string>

// What the command line needs of the terminal: whether a stream is one, and Ctrl-C.
namespace vantrel::console {

bool isTerminal(int fd);  // 0 stdin, 1 stdout, 2 stderr
// Ctrl-C (and SIGTERM, SIGHUP) counts interrupts: the first cancels, after a second the program
// writes its ending and ends without waiting for its workers (exit kInterruptedExit), a third
// ends it at once. A closed pipe no longer kills the program.
inline constexpr int kInterruptedExit = 130;  // 128 + SIGINT, on Windows too
inline constexpr const char* kInterrupted = "Interrupted.";
void installInterruptHandler();
int interrupts();
int terminalWidth();
// Standard output passes its bytes unchanged (Windows would otherwise turn each LF into CR LF,
// so a firmware file's CR LF became CR CR LF). Nothing to do where there is no text mode.
void setStandardOutputBinary();
// One line of the user's answer, without its line end; nothing when the input ended before
// anything was typed or an interrupt came. An interrupt ends the wait whichever thread the
// system handed the signal to.
std::optional<std::string> readAnswerLine();

}  // namespace vantrel::console
