#pragma once
// The far end of the link as the pseudo-terminal server serves it: bytes in, bytes out, each
// with the time, and whether the line has hung up. The simulated logger is one; the replay of
// a recorded trace is another.
#include <cstddef>
#include <cstdint>

namespace vantrel::sim {

class LinkPeer {
  public:
    virtual ~LinkPeer() = default;
    // Bytes from the program, arrived at nowMs.
    virtual void receive(const uint8_t* data, size_t n, int64_t nowMs) = 0;
    // Answer bytes ready by nowMs, at most max of them; returns how many were copied.
    virtual size_t takeOutput(uint8_t* out, size_t max, int64_t nowMs) = 0;
    virtual bool hungUp() const = 0;
};

}  // namespace vantrel::sim
