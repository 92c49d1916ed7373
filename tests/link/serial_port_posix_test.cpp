// The POSIX serial port against real pseudo-terminals: the test holds the master side and
// plays the logger, the port under test opens the slave side.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port.hpp"
#include "support/port_calls.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, on a clock that does not jump when the system time is set.
int64_t msSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
        .count();
}

// Counts upward from first and wraps after 255: pattern(300, 1) holds 0 at index 255 and 1 again
// at index 256. Long patterns therefore contain each byte value, including the control characters
// a line in the wrong mode would alter or swallow.
Bytes pattern(size_t n, uint8_t first) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Open file descriptors of this process, to show that a failed open leaves nothing behind.
int openDescriptorCount() {
    // The count includes "." and ".." as well as the descriptor opendir() itself uses. That
    // surplus is the same each time, so compare two counts and do not read one as an exact number.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    return count;
}

class SerialPortPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // program. The slave can be opened only after grantpt() and unlockpt() below.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const char* name = ::ptsname(master_);
        ASSERT_NE(name, nullptr);
        // Copied because ptsname() returns a static buffer that a later call may overwrite.
        slavePath_ = name;
    }

    void TearDown() override { closeMaster(); }

    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        // Marks the master as closed, so that TearDown() does not close the same number again
        // after a test has hung up by itself. By then the number could belong to another file.
        master_ = -1;
    }

    // Reports a failed open without ending the test, because a fatal assertion cannot be used in a
    // function that returns a value. Callers therefore check the handle with ASSERT_NE before
    // using it.
    PortHandle openPort() {
        PortOpenResult why;
        PortHandle port = openComPort(slavePath_, kLinkBaud, &why);
        EXPECT_NE(port, nullptr) << describeOpenFailure(why);
        EXPECT_EQ(why.failure, PortOpenFailure::none);
        return port;
    }

    // The logger sends.
    void farEndSends(const Bytes& bytes) const {
        // The whole block must go in with one write, so keep it small enough for the terminal's
        // buffer.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The logger receives up to n bytes, waiting at most `patience` for them.
    Bytes farEndReceives(size_t n, std::chrono::milliseconds patience = 2000ms) const {
        Bytes got;
        const auto deadline = SteadyClock::now() + patience;
        while (got.size() < n && SteadyClock::now() < deadline) {
            pollfd entry{master_, POLLIN, 0};
            // Waits in slices of 20 ms so that the deadline is checked again even when nothing
            // arrives. On timeout the result is simply shorter than n.
            if (::poll(&entry, 1, 20) <= 0 || !(entry.revents & POLLIN)) continue;
            uint8_t chunk[4096];
            // Asks for no more than is still missing, so surplus bytes stay queued for the next
            // call.
            const ssize_t count = ::read(master_, chunk, std::min(sizeof chunk, n - got.size()));
            if (count > 0) got.insert(got.end(), chunk, chunk + count);
        }
        return got;
    }

    int master_ = -1;
    std::string slavePath_;
};

TEST_F(SerialPortPty, OpenSetsRawLineWhateverWasSetBefore) {
    // Leave the line in a state that has nothing in common with the link's.
    termios before{};
    ASSERT_EQ(::tcgetattr(master_, &before), 0);
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS | HUPCL;
    // The character size is a field of several bits, so it has to be cleared before CS7 is put in.
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7;
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    before.c_cc[VMIN] = 5;
    before.c_cc[VTIME] = 3;
    ::cfsetspeed(&before, B19200);
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &before), 0);

    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);

    // Terminal settings asked for on the master are those of the slave.
    termios after{};
    ASSERT_EQ(::tcgetattr(master_, &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), B9600);
    EXPECT_EQ(::cfgetispeed(&after), B9600);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // With HUPCL off, closing the port does not drop the modem control lines.
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    // CLOCAL makes the port ignore the modem status lines, and CREAD enables the receiver.
    EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0 the system's read() returns at once with whatever is there, so
    // the waiting has to be done by the port itself.
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], 0);
}

TEST_F(SerialPortPty, SecondOpenIsBusyUntilTheFirstCloses) {
    PortHandle first = openPort();
    ASSERT_NE(first, nullptr);

    // Counted while the first port is open, so the refused second open must come back to exactly
    // this number.
    const int descriptors = openDescriptorCount();
    PortOpenResult why;
    PortHandle second = openComPort(slavePath_, kLinkBaud, &why);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(why.failure, PortOpenFailure::busy);
    // Fatal, because the next line dereferences the holder.
    ASSERT_TRUE(why.holder.has_value());
    EXPECT_EQ(why.holder->pid, ::getpid()) << "the holder is this very program";
    EXPECT_EQ(openDescriptorCount(), descriptors) << "the refused open left a descriptor open";

    closeComPort(first);
    // closeComPort() also empties the caller's handle, which is what makes the second call below
    // possible.
    EXPECT_EQ(first, nullptr);
    closeComPort(first);  // harmless on a closed port

    second = openComPort(slavePath_, kLinkBaud, &why);
    EXPECT_NE(second, nullptr) << describeOpenFailure(why);
}

TEST(SerialPortOpen, RefusesWhatIsNotAUsablePort) {
    // A writable array, since mkstemp() replaces the X characters in place with the name it chose.
    char regularFile[] = "/tmp/vantrel-serial-XXXXXX";
    const int fd = ::mkstemp(regularFile);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct Case {
        std::string name;
        uint32_t baud;
        PortOpenFailure expected;
    };
    // /dev/null is a character device but no terminal, so it tells a real terminal check from a
    // mere device check. Its last row gives another failure for the same path, which shows that an
    // unsupported baud rate is reported before the kind of device is.
    const Case cases[] = {
        // {port name, baud, expected failure}
        {regularFile, kLinkBaud, PortOpenFailure::notASerialPort},
        {"/dev/null", kLinkBaud, PortOpenFailure::notASerialPort},
        {"null", kLinkBaud, PortOpenFailure::notASerialPort},  // a bare name lives in /dev
        {"/dev/vantrel-no-such-port", kLinkBaud, PortOpenFailure::notFound},
        {"vantrel-no-such-port", kLinkBaud, PortOpenFailure::notFound},
        {"/dev/null", 12345, PortOpenFailure::configuration},
    };
    const int descriptors = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.baud));
        PortOpenResult why;
        EXPECT_EQ(openComPort(c.name, c.baud, &why), nullptr);
        EXPECT_EQ(why.failure, c.expected);
        // Each refusal must also bring a system error number, even where the port code itself made
        // the decision.
        EXPECT_NE(why.systemError, 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors) << "a refused open left a descriptor open";
    EXPECT_EQ(openComPort("/dev/null", kLinkBaud), nullptr);  // `why` is optional
    ::unlink(regularFile);
}

TEST(SerialPortOpen, DescribesEveryFailureWithTheSystemsReason) {
    // The system's text is added when there is an error number, except for a busy port, where
    // EWOULDBLOCK would tell the user nothing. A known holder is named with its pid, and an empty
    // name falls back to "another program". ModemManager gets extra advice because it lets go of
    // the port by itself.
    const std::pair<PortOpenResult, std::string> texts[] = {
        {{PortOpenFailure::notFound, ENOENT, {}}, "not found: No such file or directory"},
        {{PortOpenFailure::busy, EWOULDBLOCK, {}}, "in use by another program"},
        {{PortOpenFailure::busy, 0, PortHolder{4242, "picocom"}}, "in use by picocom (pid 4242)"},
        {{PortOpenFailure::busy, 0, PortHolder{77, ""}}, "in use by another program (pid 77)"},
        {{PortOpenFailure::busy, 0, PortHolder{812, "ModemManager"}},
         "in use by ModemManager (pid 812); ModemManager probes new serial ports: wait a few "
         "seconds, or tell it to leave this adapter alone"},
        {{PortOpenFailure::noPermission, EACCES, {}},
         "no permission (join the 'dialout' group): Permission denied"},
        {{PortOpenFailure::notASerialPort, 0, {}}, "not a serial port"},
        {{PortOpenFailure::configuration, EIO, {}}, "cannot be configured: Input/output error"},
    };
    for (const auto& [result, text] : texts) EXPECT_EQ(describeOpenFailure(result), text);

    // Here the exception code decides whether the system's reason is given: code 11 shows it, code
    // 30 yields an empty text for the same diagnostics.
    PortDiagnostics gone;
    gone.disconnected = true;
    gone.systemError = EIO;
    EXPECT_EQ(describePortFailure(11, gone), "disconnected: Input/output error");
    gone.disconnected = false;
    EXPECT_EQ(describePortFailure(11, gone), "Input/output error");
    EXPECT_EQ(describePortFailure(30, gone), "");
}

TEST_F(SerialPortPty, SilentLineReadReturnsNothingAfterItsTimeout) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    uint8_t buffer[8];
    // Starts at a value the read cannot produce, so the 0 below proves that the count was set.
    size_t got = 99;
    const auto start = SteadyClock::now();
    // A timeout is no failure: the read succeeds with a count of 0, and callers must look at the
    // count.
    EXPECT_TRUE(testing_support::movedInto(port->read(buffer, sizeof buffer), got));
    const int64_t elapsed = msSince(start);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(elapsed, readTimeoutMs(8));
    EXPECT_LT(elapsed, 1500);
}

TEST_F(SerialPortPty, ReadCollectsBytesArrivingInPieces) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    // 300 bytes allow the read 500 ms; the second piece comes 50 ms in.
    const Bytes answer = pattern(300, 1);
    // This piece is already waiting when the read begins, so a read that returned with the first
    // bytes available would stop at 100.
    farEndSends(Bytes(answer.begin(), answer.begin() + 100));
    std::thread logger([&] {
        std::this_thread::sleep_for(50ms);
        farEndSends(Bytes(answer.begin() + 100, answer.end()));
    });
    Bytes received(answer.size());
    size_t got = 0;
    EXPECT_TRUE(testing_support::movedInto(port->read(received.data(), received.size()), got));
    // Joined before the checks, as the thread uses answer by reference.
    logger.join();
    EXPECT_EQ(got, answer.size());
    EXPECT_EQ(received, answer);
}

TEST_F(SerialPortPty, WriteReachesTheFarEnd) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    const Bytes frame = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    size_t written = 0;
    EXPECT_TRUE(testing_support::movedInto(port->write(frame.data(), frame.size()), written));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(farEndReceives(frame.size()), frame);
}

TEST_F(SerialPortPty, PurgeDropsStaleInputButKeepsTheFrameJustWritten) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    farEndSends({0xEE, 0xEE, 0xEE, 0xEE});  // a late answer to an earlier exchange
    // Lets the stale bytes reach the port's input queue, so that there is something for the purge
    // to drop.
    std::this_thread::sleep_for(50ms);

    const Bytes frame = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
    size_t written = 0;
    ASSERT_TRUE(testing_support::movedInto(port->write(frame.data(), frame.size()), written));
    ASSERT_EQ(written, frame.size());
    EXPECT_TRUE(port->clearError());
    // The purge comes after the write, so it may discard input alone. If it flushed output too,
    // the frame could be lost before the logger reads it.
    EXPECT_TRUE(port->purge());
    EXPECT_EQ(farEndReceives(frame.size()), frame);

    const Bytes answer = {0x01, 0x02};
    farEndSends(answer);
    Bytes received(answer.size());
    size_t got = 0;
    // Stale bytes that survived the purge would come first and show up here as 0xEE.
    EXPECT_TRUE(testing_support::movedInto(port->read(received.data(), received.size()), got));
    EXPECT_EQ(got, answer.size());
    EXPECT_EQ(received, answer);
}

TEST_F(SerialPortPty, WriteKeepsItsDeadlineWhenTheFarEndStopsReading) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    // Fill the pseudo-terminal until it takes no more.
    const Bytes chunk = pattern(256, 0);
    size_t written = chunk.size();
    size_t total = 0;
    // The first short write means the terminal is full. The limit of 16 MiB ends the loop on a
    // system that would go on taking data.
    while (written == chunk.size() && total < (1u << 24)) {
        ASSERT_TRUE(testing_support::movedInto(port->write(chunk.data(), chunk.size()), written));
        total += written;
    }
    ASSERT_LT(written, chunk.size());

    const Bytes frame = pattern(8, 0x40);
    auto start = SteadyClock::now();
    // As with reads, running out of time returns true with a short count, so success alone does
    // not mean that the frame went out.
    EXPECT_TRUE(testing_support::movedInto(port->write(frame.data(), frame.size()), written));
    EXPECT_LT(written, frame.size());
    EXPECT_LT(msSince(start), 1000);

    // Once the logger reads again, a write waits for room and goes through whole.
    std::atomic<bool> draining{true};
    std::thread logger([&] {
        // The delay lets the write below start against a full terminal, so that it really has to
        // wait for room.
        std::this_thread::sleep_for(20ms);
        while (draining) farEndReceives(1u << 20, 20ms);
    });
    EXPECT_TRUE(testing_support::movedInto(port->write(chunk.data(), chunk.size()), written));
    EXPECT_EQ(written, chunk.size());
    // Must come before the join, since the thread loops until the flag is cleared. It notices
    // within about one 20 ms wait.
    draining = false;
    logger.join();
}

TEST_F(SerialPortPty, HangUpFailsAReadAtOnce) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    std::thread unplug([&] {
        std::this_thread::sleep_for(100ms);
        // Closing the master is what the slave side sees as a hang-up, much like an adapter being
        // pulled out.
        closeMaster();
    });
    // 2000 bytes allow the read 2.2 s; a hang-up must not wait for that.
    Bytes buffer(2000);
    size_t got = 0;
    const auto start = SteadyClock::now();
    // Unlike a timeout, a lost line makes the read return false.
    EXPECT_FALSE(testing_support::movedInto(port->read(buffer.data(), buffer.size()), got));
    EXPECT_LT(msSince(start), 1000);
    unplug.join();

    // The loss is lasting: later calls on the same handle must fail too, not wait or report
    // success.
    EXPECT_FALSE(port->clearError());
    size_t written = 0;
    const uint8_t frame[8] = {};
    EXPECT_FALSE(testing_support::movedInto(port->write(frame, sizeof frame), written));
}

// Sends SIGUSR1 to one thread; the handler is installed without SA_RESTART, so a wait
// in progress returns EINTR.
class Interrupter {
  public:
    Interrupter() {
        struct sigaction action {};
        // A handler cannot carry an object with it, so the lambda captures nothing and counts in a
        // static atomic.
        action.sa_handler = [](int) { ++delivered; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &previous_);
        delivered = 0;
    }
    // Puts the earlier handler back. Threads that send the signal must be joined first, because
    // the default action of SIGUSR1 ends the process.
    ~Interrupter() { ::sigaction(SIGUSR1, &previous_, nullptr); }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

    // Aims at one thread. A signal sent to the whole process could be taken by another thread and
    // leave the read undisturbed.
    static void interrupt(pthread_t thread) { ::pthread_kill(thread, SIGUSR1); }
    static inline std::atomic<int> delivered{0};

  private:
    struct sigaction previous_ {};
};

TEST_F(SerialPortPty, SignalDoesNotCutAReadShort) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    Interrupter interrupter;
    // Taken here, outside the lambda, where it names the thread that will do the reading.
    const pthread_t reader = ::pthread_self();
    // 600 bytes allow the read 800 ms; the signal comes 50 ms in, the answer 150 ms in.
    const Bytes answer = pattern(600, 3);
    std::thread logger([&] {
        std::this_thread::sleep_for(50ms);
        Interrupter::interrupt(reader);
        std::this_thread::sleep_for(100ms);
        farEndSends(answer);
    });
    Bytes received(answer.size());
    size_t got = 0;
    EXPECT_TRUE(testing_support::movedInto(port->read(received.data(), received.size()), got));
    logger.join();
    // Without this check the test would also pass if no signal had arrived.
    EXPECT_GE(Interrupter::delivered, 1);
    EXPECT_EQ(got, answer.size());
    EXPECT_EQ(received, answer);
}

TEST_F(SerialPortPty, SignalsDoNotStretchAReadPastItsDeadline) {
    PortHandle port = openPort();
    ASSERT_NE(port, nullptr);
    Interrupter interrupter;
    const pthread_t reader = ::pthread_self();
    std::atomic<bool> reading{true};
    // Signals every 20 ms for as long as the read lasts (at most 3 s): a read that started its
    // timeout afresh after each one would last until they stop.
    std::thread pest([&] {
        for (int i = 0; i < 150 && reading; ++i) {
            Interrupter::interrupt(reader);
            std::this_thread::sleep_for(20ms);
        }
    });
    uint8_t buffer[8];
    size_t got = 0;
    const auto start = SteadyClock::now();
    // Kept in a variable so that the signals can be stopped and the thread joined before anything
    // is checked.
    const bool ok = testing_support::movedInto(port->read(buffer, sizeof buffer), got);
    const int64_t elapsed = msSince(start);
    reading = false;
    pest.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(Interrupter::delivered, 2);
    // Half of the 3 s for which the signals can last, so a read that kept restarting its timeout
    // would clearly exceed it.
    EXPECT_LT(elapsed, 1500);
}

}  // namespace
}  // namespace vantrel
