/*
 * Talks to a PtyServer through a real pseudo-terminal, in real time, as an outside program would.
 * ServingPty runs the server on its own thread for as long as the object lives, while the test
 * opens the slave path, writes a frame and reads the answer with a time limit. The simulated
 * logger behind the server is shared with the test, which can so check its exchange counts too.
 */
#include "sim/pty_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pty_test_support.hpp"
#include "sim_test_support.hpp"

namespace vantrel::sim::test {
namespace {

// Generous real-time bounds: the machine may be loaded.
constexpr int kAnswerTimeoutMs = 5000;

// A PtyServer serving on its own thread for the length of a test.
class ServingPty {
  public:
    // The server is built from the logger, so `logger` has to stay declared ahead of `server`.
    explicit ServingPty(LoggerConfig config, int baud = 0)
        : logger(std::make_shared<SimulatedLogger>(std::move(config))), server(logger, baud) {
        // The thread starts in the constructor body, when stop_ and served_ are already
        // initialised. As a member initialiser it would depend on the declaration order.
        thread_ = std::thread([this] {
            server.serve(stop_);
            served_.store(true);
        });
    }
    // The stop flag must be set before the join, which would otherwise wait for a serve() that has
    // no reason to return.
    ~ServingPty() {
        stop_.store(true);
        thread_.join();
    }
    // True once serve() returned by itself, within timeoutMs.
    bool servingEnds(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!served_.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Reads the flag once more, so an end that coincides with the deadline still counts.
        return served_.load();
    }

    std::shared_ptr<SimulatedLogger> logger;
    PtyServer server;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> served_{false};
    std::thread thread_;
};

// The application's identity answer with the default configuration.
Bytes applicationIdentity() {
    // 0x6627 is class 26151 and 0x0110 the version, both high byte first. sealFrame completes the
    // frame.
    Bytes answer = {0x00, 0xC8, 0x66, 0x27, 0x01, 0x10, 0x02, 0};
    wire::sealFrame(answer.data());
    return answer;
}

TEST(PtyServer, AnswersAnIdentityFrameAndOutlivesItsClients) {
    ServingPty pty{LoggerConfig{}};
    EXPECT_EQ(pty.server.slavePath().rfind("/dev/", 0), 0u);
    // The second round shows that a client closing its end does not stop the server.
    for (int client = 0; client < 2; ++client) {
        const int fd = openRawClient(pty.server.slavePath());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeAll(fd, identityFrame()));
        const ReadResult got = readFor(fd, 8, kAnswerTimeoutMs);
        EXPECT_EQ(got.bytes, applicationIdentity());
        ::close(fd);  // the next client finds the logger still there
    }
    EXPECT_EQ(pty.logger->count(Exchange::identity), 2);
}

TEST(PtyServer, AnEchoedLineComesBackWhole) {
    LoggerConfig config;
    // Data lines belong to the bootloader, so the logger starts there and no start command is
    // needed.
    config.startInBootloader = true;
    ServingPty pty{config};
    const int fd = openRawClient(pty.server.slavePath());
    ASSERT_GE(fd, 0);
    const std::string line = dataLine(0x0100, 0x10);
    ASSERT_TRUE(writeAll(fd, bytesOf(line)));
    EXPECT_EQ(textOf(readFor(fd, line.size(), kAnswerTimeoutMs).bytes), line);
    ::close(fd);
}

TEST(PtyServer, AHangupFaultClosesTheTerminal) {
    LoggerConfig config;
    config.faults = {parseFaultRule("hangup:identity")};
    ServingPty pty{config};
    const int fd = openRawClient(pty.server.slavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, identityFrame()));
    const ReadResult got = readFor(fd, 8, kAnswerTimeoutMs);
    EXPECT_TRUE(got.hungUp);
    EXPECT_TRUE(got.bytes.empty());
    // Checked while the client's descriptor is still open, so it is the fault that ends serve()
    // and not the client leaving.
    EXPECT_TRUE(pty.servingEnds(kAnswerTimeoutMs));
    ::close(fd);
}

TEST(PtyServer, BaudRatePacesTheFrameAndItsAnswer) {
    ServingPty pty{LoggerConfig{}, 9600};
    const int fd = openRawClient(pty.server.slavePath());
    ASSERT_GE(fd, 0);
    // Taken before the write, so the measured time covers the request as well as the answer.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeAll(fd, identityFrame()));
    const ReadResult got = readFor(fd, 8, kAnswerTimeoutMs);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.bytes, applicationIdentity());
    // 8 characters in and 8 out at about 1.04 ms each: at least the answer's own 8 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(8));
    EXPECT_LT(elapsed, std::chrono::milliseconds(kAnswerTimeoutMs));
    ::close(fd);
}

}  // namespace
}  // namespace vantrel::sim::test
