// The worker with the real serial port against the simulated logger on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/comm_thread.hpp"
#include "link/eorv.hpp"
#include "sim/pty_server.hpp"
#include "sim/simulated_logger.hpp"
#include "support/sim_job.hpp"

namespace vantrel {
namespace {

using testing_support::isFinal;

// Runs workers on the real serial port code against a simulated logger that a second thread serves
// on a pseudo-terminal. A test calls start() first, because runJob() takes the port name from the
// server unless it is given one, and then compares the posts that runJob() returns with the
// exchanges the logger recorded. Time is real here, so durations are checked as bounds. TearDown()
// sets the flag handed to the serving thread and joins it.
class WorkerOnPty : public testing::Test {
  protected:
    void start(sim::LoggerConfig config = {}) {
        logger = std::make_shared<sim::SimulatedLogger>(config);
        server = std::make_unique<sim::PtyServer>(logger);
        serving = std::thread([this] { server->serve(stop); });
    }
    void TearDown() override {
        stop = true;
        // Destroying a std::thread that is still joinable terminates the program, so the join has
        // to come before the fixture goes. The check covers a test that never called start().
        if (serving.joinable()) serving.join();
    }
    // Runs one job on the real port and returns its posts and its real duration.
    std::vector<Notification> runJob(TCommThreadClass cls,
                                     std::chrono::milliseconds* took = nullptr,
                                     const std::string& port = "") {
        auto queue = std::make_shared<NotificationQueue>();
        const auto begin = std::chrono::steady_clock::now();
        WorkerEnvironment env;
        env.job = std::make_shared<JobControl>();
        TCommThread::Create(cls, queue, TCmd::tCMD2, port.empty() ? server->slavePath() : port,
                            std::move(env));
        std::vector<Notification> posts;
        Notification n;
        while (queue->waitPop(n, 30000)) {
            posts.push_back(n);
            if (isFinal(n)) break;
        }
        // The duration is taken after this wait, so it covers the worker's own ending and not just
        // its final post.
        EXPECT_TRUE(TCommThread::waitForWorkers(30000));
        if (took)
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
        return posts;
    }

    std::shared_ptr<sim::SimulatedLogger> logger;
    std::unique_ptr<sim::PtyServer> server;
    std::atomic<bool> stop{false};
    std::thread serving;
};

// Asks the logger for its identity again and again, so that a hang-up meets it mid-job.
class IdentityLoop : public TCommThread {
  protected:
    JobEnding process() override {
        // The loop has no exit of its own, so the job can end only by an exception out of
        // command().
        for (;;) command(true, protocol::kCmdReadIdentity);
    }
};

TEST_F(WorkerOnPty, TheBaseWorkerSendsTwoZeroFramesAndSucceeds) {
    start();
    EXPECT_EQ(runJob(&workerOf<TCommThread>), (std::vector<Notification>{{kind::kDone, 2}}));
    EXPECT_EQ(logger->count(sim::Exchange::wake), 2);
    EXPECT_EQ(logger->history().size(), 2u);
}

TEST_F(WorkerOnPty, AHangUpEndsTheJobWithCode11AtOnce) {
    sim::LoggerConfig config;
    config.faults = {sim::FaultRule{sim::FaultKind::hangup, sim::Exchange::identity, 50}};
    start(config);
    std::chrono::milliseconds took{};
    EXPECT_EQ(runJob(&workerOf<IdentityLoop>, &took),
              (std::vector<Notification>{{kind::kError, err::kPortIo}}));
    EXPECT_LT(took.count(), 1000);
}

TEST_F(WorkerOnPty, ASilentLoggerEndsTheJobAsALinkFailure) {
    sim::LoggerConfig config;
    config.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 1, 0}};
    start(config);
    std::chrono::milliseconds took{};
    EXPECT_EQ(runJob(&workerOf<IdentityLoop>, &took),
              (std::vector<Notification>{{kind::kLinkFailure, 2}}));
    // The sum is 1640 ms: 200 ms around the two wake-up frames, five reads of 208 ms and the four
    // pauses between them. On a real clock it can only be a lower bound.
    EXPECT_GE(took.count(), 200 + 5 * 208 + 4 * 100);
    EXPECT_EQ(logger->count(sim::Exchange::identity), 5);
}

TEST_F(WorkerOnPty, APortInUseEndsWithCode10) {
    start();
    PortOpenResult why;
    // The handle must stay in scope while the job runs, since it is what keeps the port in use.
    PortHandle held = openComPort(server->slavePath(), kLinkBaud, &why);
    ASSERT_TRUE(held);
    EXPECT_EQ(runJob(&workerOf<TCommThread>),
              (std::vector<Notification>{{kind::kError, err::kPortNotReady}}));
    EXPECT_EQ(logger->history().size(), 0u) << "nothing was sent";
}

}  // namespace
}  // namespace vantrel
