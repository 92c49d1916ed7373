// The console on Windows: Ctrl-C through a console control handler, terminals found with
// GetConsoleMode, the width from the console's window.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <iostream>

#include "cli/console.hpp"

namespace vantrel::console {

namespace {

constexpr int kDefaultWidth = 80;

std::atomic<int> gInterrupts{0};

// The console events that mean "stop": Ctrl-C, and Ctrl-Break, which Windows users and
// tools send for the same purpose.
bool isInterrupt(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Runs on a thread the system starts for each event. The first interrupt is counted and
// handled here (the process goes on, the job is cancelled); a second one ends the program
// without waiting for the worker, once its ending is written; a third ends the process here,
// should that hang. The system closes the port with the process.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (!isInterrupt(event)) return FALSE;  // closing, logoff, shutdown: the system's default
    if (gInterrupts.fetch_add(1) >= 2) {
        static const char kMessage[] = "\r\nInterrupted.\r\n";
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof kMessage - 1, &written,
                    nullptr);
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kInterruptedExit));
    }
    return TRUE;
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A console that shows the progress line's escape sequences ("\r\033[K") instead of printing
// them: virtual terminal processing is switched on (Windows 10 and later); an older console
// counts as no terminal, so the progress line stays off.
bool isConsoleWithEscapes(HANDLE handle, DWORD mode) {
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

// A console, not a pipe, a file or the NUL device (which _isatty takes for a terminal).
bool isTerminal(int fd) {
    const HANDLE handle = handleOf(fd);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
    return fd == 0 || isConsoleWithEscapes(handle, mode);
}

void installInterruptHandler() {
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

int interrupts() {
    return gInterrupts.load();
}

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return kDefaultWidth;
    }
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : kDefaultWidth;
}

// Ctrl-C makes the console read return at once, so the plain read serves here.
std::optional<std::string> readAnswerLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void setStandardOutputBinary() {
    std::cout.flush();
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace vantrel::console
