#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/console.hpp"

namespace vantrel::console {

namespace {

std::atomic<int> gInterrupts{0};

// The first interrupt cancels the jobs, the second ends the program without waiting for them
// (its ending is still written, see interrupts()); a third ends it here, should that hang.
void onInterrupt(int) {
    if (gInterrupts.fetch_add(1) >= 2) {
        static const char msg[] = "\nInterrupted.\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(kInterruptedExit);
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

std::optional<std::string> readAnswerLine() {
    std::string line;
    // The signal may reach a worker thread and leave a blocking read of stdin waiting, so the
    // read waits in short steps and looks at the interrupt count between them.
    constexpr int kStepMs = 100;
    while (interrupts() == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, kStepMs);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

void setStandardOutputBinary() {}

}  // namespace vantrel::console
