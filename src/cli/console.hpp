#pragma once
// What the command line needs of the terminal: whether a stream is one, and Ctrl-C.
namespace vantrel::console {

bool isTerminal(int fd);  // 0 stdin, 1 stdout, 2 stderr
// Ctrl-C (and SIGTERM, SIGHUP) counts interrupts; a second one ends the program at once
// (the system closes the port with the process). A closed pipe no longer kills the program.
void installInterruptHandler();
int interrupts();
int terminalWidth();

}  // namespace vantrel::console
