#pragma once
// Starting a thread that nobody joins: the workers of update jobs and the calls a caller may
// give up on. Each platform starts it with its own thread call.
#include <functional>

namespace vantrel {

// Runs `body` on a new thread of its own. False when the system could not start one; `body`
// has then been destroyed without running, on the calling thread. Whatever `body` holds is
// destroyed on the new thread once `body` has returned, so an object in it that counts or
// reports the thread's end sees that end, however `body` left.
bool startDetachedThread(std::function<void()> body);

}  // namespace vantrel
