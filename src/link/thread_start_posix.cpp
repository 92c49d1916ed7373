#include <system_error>
#include <thread>

#include "link/thread_start.hpp"

namespace vantrel {

bool startDetachedThread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)]() mutable {
            body();
            body = nullptr;  // what it holds goes before the thread does
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // the lambda and `body` with it are gone already
    }
}

}  // namespace vantrel
