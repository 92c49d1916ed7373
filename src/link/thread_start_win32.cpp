#include <process.h>
#include <windows.h>

#include <memory>

#include "link/thread_start.hpp"

namespace vantrel {

namespace {

unsigned __stdcall threadMain(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

}  // namespace

// With the C runtime's own thread call rather than std::thread. std::thread::detach is the MinGW
// pthread library's pthread_detach, and a thread detached that way before it had begun running
// was sometimes never run: its function was not called and the thread was gone from the process
// (under Wine on two cores, 5 starts lost in 240,000; a worker lost so left its job waiting for
// a final notification for ever). Threads started by _beginthreadex lost none in 165,000.
bool startDetachedThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const uintptr_t handle = ::_beginthreadex(nullptr, 0, &threadMain, owned.get(), 0, nullptr);
    if (handle == 0) return false;  // `owned` destroys the body here, unrun
    owned.release();                // the thread owns it now
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    return true;
}

}  // namespace vantrel
