// The serial port on POSIX systems: a tty device that nobody else holds, opened non-blocking
// and exclusively, set to raw 8N1 without flow control, DTR high and RTS low, with the link's
// read and write deadlines kept by poll() on a monotonic clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "link/poll_wait_posix.hpp"
#include "link/serial_device.hpp"
#include "link/serial_port.hpp"
#include "link/uucp_lock.hpp"

namespace vantrel {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Added to every write's deadline so that a short frame survives a scheduling delay.
constexpr int kWriteSlackMs = 10;
// While a write waits for its bytes to leave, the output queue is looked at again after a
// pause that starts short (USB adapters and pseudo-terminals take the bytes at once) and grows
// fourfold, but never beyond the time the queued characters need on the line: a slow line is
// then waited for in a few sleeps instead of a tight loop.
constexpr std::chrono::microseconds kFirstDrainPause{50};
constexpr int kDrainPauseGrowth = 4;
// One character on the line: start bit, 8 data bits, stop bit.
constexpr int64_t kBitsPerCharacter = 10;

// Revents that mean the device has gone away.
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

// Baud rates the link can be opened with, and their termios speed constants.
struct BaudRate {
    uint32_t baud;
    speed_t speed;
};
constexpr BaudRate kBaudRates[] = {
    // {baud, termios speed}
    {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// How errno values of open() and flock() map onto what the user is told.
struct ErrnoFailure {
    int error;
    PortOpenFailure failure;
};
// clang-format off
constexpr ErrnoFailure kOpenErrors[] = {
    // {errno, failure}
    {ENOENT, PortOpenFailure::notFound},
    {ENODEV, PortOpenFailure::notFound},
    {ENXIO, PortOpenFailure::notFound},
    {ENOTDIR, PortOpenFailure::notFound},
    {ENAMETOOLONG, PortOpenFailure::notFound},
    {EBUSY, PortOpenFailure::busy},
    {EWOULDBLOCK, PortOpenFailure::busy},
    {EACCES, PortOpenFailure::noPermission},
    {EPERM, PortOpenFailure::noPermission},
    {EROFS, PortOpenFailure::noPermission},
    {EISDIR, PortOpenFailure::notASerialPort},
};
// clang-format on

// errno values of a call on a device that has gone away (unplugged, hung up).
constexpr int kDeviceGoneErrors[] = {EIO, ENXIO, ENODEV, EPIPE};

bool meansDeviceGone(int error) {
    return std::find(std::begin(kDeviceGoneErrors), std::end(kDeviceGoneErrors), error) !=
           std::end(kDeviceGoneErrors);
}

PortOpenFailure failureForErrno(int error) {
    for (const auto& entry : kOpenErrors) {
        if (entry.error == error) return entry.failure;
    }
    return PortOpenFailure::configuration;
}

// Owns a file descriptor; closing it also releases the flock() on it.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

SteadyClock::time_point deadlineAfterMs(int64_t ms) {
    return SteadyClock::now() + Milliseconds(ms);
}

// Everything an open port owns besides its descriptor.
struct PortState {
    UucpLock lock;
    device::LatencyState latency;
    ModemLines lines;
};

class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort(UniqueFd fd, uint32_t baud, PortState state)
        : state_(std::move(state)), fd_(std::move(fd)), baud_(baud) {}

    // What is left behind: DTR high and RTS low (HUPCL is off: see configureLine), the line
    // settings of the link, and the adapter's latency as it was before.
    ~PosixSerialPort() override {
        device::restoreLatency(fd_.get(), state_.latency);
        // Leave the tty open to others again: on a pseudo-terminal the exclusive flag would
        // otherwise outlive this descriptor.
        ::ioctl(fd_.get(), TIOCNXCL);
    }

    PortCall clearError() override {
        // Raw mode has no error state to clear; what matters is whether the device is still there.
        pollfd entry{fd_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 0) < 0 && errno != EINTR) return failWithErrno("poll");
        if (entry.revents & (POLLHUP | POLLNVAL)) return hangUp("poll");
        termios settings{};
        if (::tcgetattr(fd_.get(), &settings) != 0) return failWithErrno("tcgetattr");
        return PortCall::done();
    }

    PortCall purge() override {
        // Input only: flushing the output side of a pseudo-terminal would throw away a frame
        // the far end has not read yet, and a finished write has nothing left to flush anyway.
        if (::tcflush(fd_.get(), TCIFLUSH) != 0) return failWithErrno("tcflush");
        return PortCall::done();
    }

    PortCall write(const uint8_t* data, size_t n) override {
        if (n == 0) return PortCall::done();
        const auto deadline = deadlineAfterMs(writeAllowanceMs(n));
        size_t written = 0;
        PortCall call = queueForDevice(data, n, deadline, written);
        if (call.ok()) call = drainBefore(deadline, written);
        call.moved = written;
        return call;
    }

    PortCall read(uint8_t* data, size_t n) override {
        size_t got = 0;
        const auto deadline = deadlineAfterMs(readTimeoutMs(n));
        while (got < n) {
            const int revents = waitFor(fd_.get(), POLLIN, deadline);
            if (revents < 0) return failWithErrno("poll", got);
            if (revents & kHangUpEvents) return hangUp("poll", got);
            if (revents == 0) break;  // the line stayed silent until the deadline
            const ssize_t count = ::read(fd_.get(), data + got, n - got);
            if (count > 0) {
                got += static_cast<size_t>(count);
                if (got < n) awaitTheRest(n - got, deadline);
            } else if (count == 0) {
                return hangUp("read", got);  // readable but nothing to read: the other end hung up
            } else if (errno != EINTR && errno != EAGAIN) {
                return failWithErrno("read", got);  // EIO and the like: the device is gone
            }
        }
        return PortCall::done(got);
    }

    bool hungUp() const override { return hungUp_; }
    int lastError() const override { return lastError_; }
    ModemLines modemLines() const override { return state_.lines; }

  private:
    // Fails a call because the device went away; every later call fails as well. A read on a
    // hung-up terminal only says end of file; the system's reason comes from asking the
    // terminal for its settings, which it refuses with it (EIO).
    PortCall hangUp(const char* call, size_t moved = 0) {
        hungUp_ = true;
        termios settings{};
        if (lastError_ == 0 && ::tcgetattr(fd_.get(), &settings) != 0) lastError_ = errno;
        return PortCall::failed(call, lastError_, moved);
    }
    // Fails `call` on errno, remembering a hang-up when errno says the device is gone.
    PortCall failWithErrno(const char* call, size_t moved = 0) {
        lastError_ = errno;
        if (meansDeviceGone(errno)) hungUp_ = true;
        return PortCall::failed(call, lastError_, moved);
    }

    // The link allows 1 ms per byte for the driver to take a write. A UART at 9600 baud needs
    // slightly more than that to shift the bytes out, so the time they take on the line is
    // added, plus a little slack for scheduling.
    int64_t writeAllowanceMs(size_t n) const {
        const auto bytes = static_cast<int64_t>(n);
        const int64_t lineMs = (bytes * kBitsPerCharacter * 1000 + baud_ - 1) / baud_;
        return writeTimeoutMs(n) + lineMs + kWriteSlackMs;
    }

    // How long `characters` take on the line at the port's baud rate.
    std::chrono::microseconds onTheLine(int64_t characters) const {
        return std::chrono::microseconds{characters * kBitsPerCharacter * 1'000'000 / baud_};
    }

    // The rest of an answer cannot come faster than the line carries it: sleep that long
    // instead of waking for every character (a logger answers at 9600 baud, a character at a time).
    void awaitTheRest(size_t characters, SteadyClock::time_point deadline) const {
        std::this_thread::sleep_for(std::min(
            onTheLine(static_cast<int64_t>(characters)),
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now())));
    }

    // Hands the bytes to the driver, continuing partial writes until the deadline.
    PortCall queueForDevice(const uint8_t* data, size_t n, SteadyClock::time_point deadline,
                            size_t& written) {
        while (written < n) {
            const ssize_t count = ::write(fd_.get(), data + written, n - written);
            if (count > 0) {
                written += static_cast<size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && errno != EAGAIN) return failWithErrno("write");  // EIO, EPIPE: gone
            const int revents = waitFor(fd_.get(), POLLOUT, deadline);
            if (revents < 0) return failWithErrno("poll");
            if (revents & kHangUpEvents) return hangUp("poll");
            if (revents == 0) break;  // out of time: `written` tells how far it got
        }
        return PortCall::done();
    }

    // Waits until the queued bytes have left for the device. If they have not by the deadline
    // they are discarded and not counted, as a timed-out write on the device would drop them;
    // otherwise they would reach the logger later, in the middle of the next exchange.
    PortCall drainBefore(SteadyClock::time_point deadline, size_t& written) {
        int queued = 0;
        std::chrono::microseconds pause = kFirstDrainPause;
        for (;;) {
            if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0) return failWithErrno("ioctl(TIOCOUTQ)");
            if (queued <= 0) break;
            const auto now = SteadyClock::now();
            if (now >= deadline) {
                ::tcflush(fd_.get(), TCOFLUSH);
                written -= std::min(written, static_cast<size_t>(queued));
                return PortCall::done();
            }
            std::this_thread::sleep_for(
                std::min({pause, std::max(onTheLine(queued), kFirstDrainPause),
                          std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)}));
            pause *= kDrainPauseGrowth;
        }
        // The driver's queue is empty; tcdrain() also waits for the transmitter itself.
        while (::tcdrain(fd_.get()) != 0) {
            if (errno != EINTR) return failWithErrno("tcdrain");
        }
        return PortCall::done();
    }

    PortState state_;  // declared first: the lock file goes only after the descriptor is closed
    UniqueFd fd_;
    uint32_t baud_;
    bool hungUp_ = false;
    int lastError_ = 0;
};

const BaudRate* findBaudRate(uint32_t baud) {
    for (const auto& entry : kBaudRates) {
        if (entry.baud == baud) return &entry;
    }
    return nullptr;
}

// Raw 8N1 at the given speed, no flow control, receiver on, modem status lines ignored. Built
// from zero so that no earlier setting of the port survives. HUPCL is off, so that closing
// leaves DTR and RTS as the job set them: a cable that wires a line to the logger's reset must
// not see it pulse between a job and its automatic repeat, nor right after the new firmware
// has started.
bool configureLine(int fd, speed_t speed) {
    termios settings{};
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    // tcsetattr() succeeds when any part of the request was taken: make sure all of it was.
    termios applied{};
    if (::tcgetattr(fd, &applied) != 0) return false;
    const tcflag_t frame = CSIZE | PARENB | CSTOPB | CRTSCTS;
    if ((applied.c_cflag & frame) != CS8 || ::cfgetospeed(&applied) != speed) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// DTR up, RTS down, read back. Only a device without modem lines, a pseudo-terminal, may
// refuse: it says so with ENOTTY or EINVAL. Any other device that refuses, or whose DTR does not
// read back high, cannot carry the link.
bool controlLines(int fd, bool pseudoTerminal, ModemLines& lines) {
    lines = {};
    int dtr = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIS, &dtr) != 0)
        return pseudoTerminal && (errno == ENOTTY || errno == EINVAL);
    int rts = TIOCM_RTS;
    int state = 0;
    if (::ioctl(fd, TIOCMBIC, &rts) != 0 || ::ioctl(fd, TIOCMGET, &state) != 0) return false;
    lines = {true, (state & TIOCM_DTR) != 0, (state & TIOCM_RTS) != 0};
    if (lines.dtr) return true;
    errno = EIO;
    return false;
}

PortHandle failWith(PortOpenResult* why, PortOpenFailure failure, int error,
                    std::optional<PortHolder> holder = std::nullopt) {
    if (why) *why = PortOpenResult{failure, error, std::move(holder)};
    return nullptr;
}

PortHolder holderOf(int pid) {
    return PortHolder{pid, device::programName(device::kProcRoot, pid)};
}

// Who else has the device open, or locks it; none when the system shows nobody.
std::optional<PortHolder> otherHolder(const std::string& path, int fd) {
    struct stat node {};
    if (::fstat(fd, &node) != 0 && ::stat(path.c_str(), &node) != 0) return std::nullopt;
    const int self = static_cast<int>(::getpid());
    if (auto holder = device::lockHolder(device::kProcRoot, node.st_dev, node.st_ino, self)) {
        return holder;
    }
    return device::findHolder(device::kProcRoot, node.st_rdev, self);
}

// The device a path names, symbolic links followed, for the lock file's name.
std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

void removeOwnPortLock(const std::string& port) {
    removeOwnUucpLock(kUucpLockDirectory, uucpLockName(resolvedPath(devicePath(port))));
}

// A bare name such as "ttyACM0" lives in /dev; anything with a slash is a path.
std::string devicePath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

PortHandle openLocalPort(const std::string& name, uint32_t baud, PortOpenResult* why) {
    // No name would open the directory /dev; there is simply no such port.
    if (name.empty()) return failWith(why, PortOpenFailure::notFound, ENOENT);
    const BaudRate* rate = findBaudRate(baud);
    if (!rate) return failWith(why, PortOpenFailure::configuration, EINVAL);
    const std::string path = devicePath(name);

    // The lock file comes first: a port that another program has locked is not even opened.
    PortState state;
    int lockHolderPid = 0;
    auto lock =
        UucpLock::acquire(kUucpLockDirectory, uucpLockName(resolvedPath(path)), lockHolderPid);
    if (!lock) return failWith(why, PortOpenFailure::busy, 0, holderOf(lockHolderPid));
    state.lock = std::move(*lock);

    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        if (error == EBUSY) {
            struct stat node {};
            ::stat(path.c_str(), &node);
            const int self = static_cast<int>(::getpid());
            return failWith(why, PortOpenFailure::busy, error,
                            device::findHolder(device::kProcRoot, node.st_rdev, self));
        }
        return failWith(why, failureForErrno(error), error);
    }
    if (!::isatty(fd.get())) return failWith(why, PortOpenFailure::notASerialPort, ENOTTY);

    // flock() and TIOCEXCL keep out the programs that lock the same way (TIOCEXCL not root);
    // /proc shows those that do not lock at all. Nothing has been written to the line yet.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) return failWith(why, PortOpenFailure::configuration, error);
        return failWith(why, PortOpenFailure::busy, error, otherHolder(path, fd.get()));
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) {
        return failWith(why, PortOpenFailure::configuration, errno);
    }
    struct ReleaseExclusive {
        int fd;
        bool keep = false;
        ~ReleaseExclusive() {
            if (!keep) ::ioctl(fd, TIOCNXCL);
        }
    } releaseExclusive{fd.get()};
    if (auto holder = otherHolder(path, fd.get())) {
        return failWith(why, PortOpenFailure::busy, 0, std::move(holder));
    }

    struct stat node {};
    const bool pseudoTerminal =
        ::fstat(fd.get(), &node) == 0 && device::isPseudoTerminal(node.st_rdev);
    if (!configureLine(fd.get(), rate->speed) ||
        !controlLines(fd.get(), pseudoTerminal, state.lines)) {
        return failWith(why, PortOpenFailure::configuration, errno);
    }
    state.latency = device::requestLowLatency(fd.get(), path);

    releaseExclusive.keep = true;
    if (why) *why = PortOpenResult{};
    return std::make_unique<PosixSerialPort>(std::move(fd), baud, std::move(state));
}

std::string describeSystemError(int error) {
    return std::generic_category().message(error);
}

void closeComPort(PortHandle& port) {
    port.reset();
}

}  // namespace vantrel
