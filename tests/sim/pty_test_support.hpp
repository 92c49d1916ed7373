#pragma once
// A client's side of the pseudo-terminal: open raw, write, read with a real deadline.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::sim::test {

// Opens the terminal raw (8 bits, no echo, no line editing); -1 on failure.
inline int openRawClient(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

inline bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct ReadResult {
    std::vector<uint8_t> bytes;
    bool hungUp = false;  // read gave EIO or end of file
};

// Reads until `n` bytes arrived, the line hung up, or `timeoutMs` of real time passed.
inline ReadResult readFor(int fd, size_t n, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ReadResult result;
    while (result.bytes.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        uint8_t buf[256];
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - result.bytes.size()));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            result.hungUp = true;
            break;
        }
        result.bytes.insert(result.bytes.end(), buf, buf + got);
    }
    return result;
}

}  // namespace vantrel::sim::test
