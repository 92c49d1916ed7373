#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include "sim/pty_server.hpp"

namespace vantrel::sim {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds kStopCheckInterval{50};  // serve() looks at its stop flag this often
constexpr int kBitsPerCharacter = 10;           // start bit, 8 data bits, stop bit
constexpr size_t kReadChunk = 4096;

[[noreturn]] void throwErrno(const char* call) {
    throw std::system_error(errno, std::generic_category(), call);
}

// Milliseconds on the scale of the real monotonic clock, as the logger takes its time.
int64_t msOf(TimePoint t) {
    return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

microseconds characterTime(int baud) {
    if (baud <= 0) return microseconds{0};
    return microseconds{int64_t{kBitsPerCharacter} * 1'000'000 / baud};
}

// Characters on one direction of a paced line: each is due one character time after the
// previous one has passed, and never before it was handed over.
class PacedLine {
  public:
    explicit PacedLine(microseconds characterTime) : characterTime_(characterTime) {}

    void push(const uint8_t* data, size_t n, TimePoint now) {
        for (size_t i = 0; i < n; ++i) {
            freeAt_ = std::max(freeAt_, now) + characterTime_;
            queue_.push_back({freeAt_, data[i]});
        }
    }
    // The next character due by `now`, with the time it became due.
    std::optional<std::pair<TimePoint, uint8_t>> popDue(TimePoint now) {
        if (queue_.empty() || queue_.front().first > now) return std::nullopt;
        const auto front = queue_.front();
        queue_.pop_front();
        return front;
    }
    std::optional<TimePoint> nextDue() const {
        if (queue_.empty()) return std::nullopt;
        return queue_.front().first;
    }

  private:
    microseconds characterTime_;
    TimePoint freeAt_{};
    std::deque<std::pair<TimePoint, uint8_t>> queue_;
};

// Poll timeout until `due`, rounded up to whole milliseconds, at most the stop-check interval.
int waitMsUntil(std::optional<TimePoint> due, TimePoint now, int limitMs) {
    if (!due) return limitMs;
    if (*due <= now) return 0;
    const auto us = std::chrono::duration_cast<microseconds>(*due - now).count();
    return static_cast<int>(std::min<int64_t>(limitMs, (us + 999) / 1000));
}

void makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throwErrno("tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throwErrno("tcsetattr");
}

}  // namespace

PtyServer::PtyServer(std::shared_ptr<LinkPeer> logger, int baud)
    : logger_(std::move(logger)), baud_(baud) {
    try {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0) throwErrno("posix_openpt");
        if (::grantpt(master_) != 0) throwErrno("grantpt");
        if (::unlockpt(master_) != 0) throwErrno("unlockpt");
        char name[PATH_MAX];
        if (::ptsname_r(master_, name, sizeof name) != 0) throwErrno("ptsname_r");
        slavePath_ = name;
        // Held open for the server's lifetime: without it the master would see a hang-up
        // each time a client closes the port.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) throwErrno("open slave");
        makeRaw(slave_);
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) throwErrno("fcntl");
    } catch (...) {
        closeTerminal();
        throw;
    }
}

PtyServer::~PtyServer() {
    closeTerminal();
}

void PtyServer::closeTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = -1;
    master_ = -1;
}

void PtyServer::serve(const std::atomic<bool>& stop) {
    if (master_ < 0) return;                   // hung up before
    PacedLine inbound(characterTime(baud_));   // from the program to the logger
    PacedLine outbound(characterTime(baud_));  // the logger's answers
    std::vector<uint8_t> unwritten;            // due to the program, not yet taken by the pty
    std::vector<uint8_t> chunk(kReadChunk);

    while (!stop.load()) {
        TimePoint now = SteadyClock::now();
        // A message counts only once its last character has arrived on the wire.
        while (const auto arrived = inbound.popDue(now)) {
            logger_->receive(&arrived->second, 1, msOf(arrived->first));
        }
        if (logger_->hungUp()) {
            closeTerminal();  // the client's reads now fail
            return;
        }
        const size_t answered = logger_->takeOutput(chunk.data(), chunk.size(), msOf(now));
        outbound.push(chunk.data(), answered, now);
        while (const auto due = outbound.popDue(now)) unwritten.push_back(due->second);
        if (!unwritten.empty()) {
            const ssize_t n = ::write(master_, unwritten.data(), unwritten.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR) throwErrno("write");
            if (n > 0) {
                unwritten.erase(unwritten.begin(), unwritten.begin() + n);
                sent_ += static_cast<uint64_t>(n);
            }
        }

        const int limitMs = static_cast<int>(kStopCheckInterval.count());
        int timeoutMs = std::min(waitMsUntil(inbound.nextDue(), now, limitMs),
                                 waitMsUntil(outbound.nextDue(), now, limitMs));
        pollfd pfd{master_, static_cast<short>(POLLIN | (unwritten.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&pfd, 1, timeoutMs) < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        if ((pfd.revents & POLLIN) == 0) continue;
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) throwErrno("read");
        if (n > 0) {
            inbound.push(chunk.data(), static_cast<size_t>(n), SteadyClock::now());
            received_ += static_cast<uint64_t>(n);
        }
    }
}

}  // namespace vantrel::sim
