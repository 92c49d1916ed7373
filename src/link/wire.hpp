#pragma once
// How frames and lines are sealed on the wire and how long the port waits for them: the one
// place that the worker, the serial ports, the simulated logger, the fuzz targets and the tests
// take these details from.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

constexpr int kReadTimeoutBaseMs = 200;  // a read of n bytes waits at most 200 ms + 1 ms per byte
constexpr int kReadTimeoutPerByteMs = 1;
constexpr int kWriteTimeoutPerByteMs = 1;  // a write of n bytes is allowed n ms

// The longest a read of n bytes waits for them.
constexpr int64_t readTimeoutMs(size_t n) {
    return kReadTimeoutBaseMs + kReadTimeoutPerByteMs * static_cast<int64_t>(n);
}
// The time a write of n bytes is allowed.
constexpr int64_t writeTimeoutMs(size_t n) {
    return kWriteTimeoutPerByteMs * static_cast<int64_t>(n);
}

namespace wire {

// A frame is 8 bytes: 7 bytes of content, then the CRC-8 of those 7.
constexpr size_t kFrameCrcAt = 7;

// Puts the CRC-8 of bytes 0..6 into byte 7.
void sealFrame(uint8_t* frame);
// True when byte 7 is the CRC-8 of bytes 0..6.
bool frameSealed(const uint8_t* frame);

// A record line is ':' and hex pairs, the last pair the checksum that makes the byte sum 0.
// Rewrites that last pair so that the line adds up again (after a change to its content).
// Lines shorter than ":CC" are left alone.
void sealLine(char* line, size_t length);
void sealLine(uint8_t* line, size_t length);
// True when every pair after the first character is hex and the pairs add up to 0. The first
// character and the count are not looked at: the callers decode or compare the line anyway.
bool lineSealed(std::string_view line);

}  // namespace wire
}  // namespace vantrel
