#pragma once
// A window's message loop, run by a test on the window's thread: the messages waiting now, or
// until a condition holds.
#include <windows.h>

#include <chrono>
#include <functional>

namespace vantrel::wine_test {

// Dispatches every waiting message, through the window's own dispatch (its keyboard
// navigation) while there is a window; `afterEach` looks at the window after each message.
template <class Window>
void drainMessages(Window* window, const std::function<void()>& afterEach = {}) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (window) {
            window->dispatchMessage(msg);
            if (afterEach) afterEach();
        } else {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Runs `drain` until `done` holds or `timeoutMs` have passed; whether it holds.
inline bool pumpMessagesUntil(const std::function<void()>& drain, const std::function<bool()>& done,
                              int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        drain();
        if (done()) return true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return done();
}

}  // namespace vantrel::wine_test
