#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "cli/console.hpp"

namespace vantrel::console {

namespace {

std::atomic<int> gInterrupts{0};

void onInterrupt(int) {
    if (gInterrupts.fetch_add(1) >= 1) {
        static const char msg[] = "\nInterrupted.\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(130);
    }
}

}  // namespace

bool isTerminal(int fd) {
    return isatty(fd) == 1;
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal went away: cancel, close the port, end
    // A reader that went away (`| head`) makes a write fail, which is reported at the end; the
    // update itself goes on rather than leaving the logger half written.
    signal(SIGPIPE, SIG_IGN);
}

int interrupts() {
    return gInterrupts.load();
}

int terminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace vantrel::console
