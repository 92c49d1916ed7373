#pragma once
// Waiting for one descriptor until a deadline: the POSIX serial port's and sockets' one wait.
#include <chrono>

namespace vantrel {

// Waits up to `deadline` for `events` on `fd`: the revents, 0 when the time ran out, -1 when
// poll() itself failed. A signal does not shorten the wait.
int waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace vantrel
