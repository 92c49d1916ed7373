/*
 * Checks a simulated serial port against a logger with scripted faults, with time kept on a
 * virtual clock so that waits can be compared to the millisecond. The tests build a logger from
 * fault rules and join it with the fixture's clock. Some then write an identity request and read
 * its answer on the port directly. Others hand an environment with the same logger and clock to a
 * worker, collect its notifications up to the ending one, and afterwards look at the logger's
 * counters or the clock.
 */
#include "sim/simulated_port.hpp"

#include <gtest/gtest.h>

#include "link/notifications.hpp"
#include "sim_test_support.hpp"
#include "support/port_calls.hpp"

namespace vantrel::sim::test {
namespace {

namespace p = vantrel::protocol;

// GoogleTest builds a new fixture for each test, so time spent in one test does not show on the
// clock of the next.
struct PortFixture : ::testing::Test {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();

    // Turns each text into one fault rule, in the order given. An empty list adds no rule. The
    // logger is shared, so a test can keep it and read its counters after a port or worker has
    // used it.
    std::shared_ptr<SimulatedLogger> loggerWith(std::vector<std::string> faults) {
        LoggerConfig config;
        for (const auto& f : faults) config.faults.push_back(parseFaultRule(f));
        return std::make_shared<SimulatedLogger>(config);
    }
};

TEST_F(PortFixture, AnAnswerThatIsReadyCostsNoTime) {
    SimulatedPort port(loggerWith({}), clock);
    const Bytes request = identityFrame();
    size_t moved = 0;
    ASSERT_TRUE(testing_support::movedInto(port.write(request.data(), request.size()), moved));
    EXPECT_EQ(moved, 8u);
    Bytes answer(8);
    ASSERT_TRUE(testing_support::movedInto(port.read(answer.data(), answer.size()), moved));
    EXPECT_EQ(moved, 8u);
    EXPECT_TRUE(crcValid(answer));
    EXPECT_EQ(clock->nowMs(), 0);
}

TEST_F(PortFixture, AMissingOrShortAnswerCostsTheFullTimeout) {
    // The first rule silences the first identity exchange and the second shortens the second one,
    // which is why the loop expects 0 and then 4 bytes.
    SimulatedPort port(loggerWith({"silent:identity", "short:identity:2"}), clock);
    const Bytes request = identityFrame();
    Bytes answer(8);
    size_t moved = 0;
    for (const size_t expected : {0u, 4u}) {
        // The clock runs on from round to round, so the cost is taken as a difference; the second
        // round starts at 208, not 0.
        const int64_t before = clock->nowMs();
        ASSERT_TRUE(testing_support::movedInto(port.write(request.data(), request.size()), moved));
        // A read that times out still counts as a successful call. The missing bytes show in the
        // count alone.
        ASSERT_TRUE(testing_support::movedInto(port.read(answer.data(), answer.size()), moved));
        EXPECT_EQ(moved, expected);
        EXPECT_EQ(clock->nowMs() - before, 208);
    }
}

TEST_F(PortFixture, PurgeDropsAnAnswerNotYetRead) {
    SimulatedPort port(loggerWith({}), clock);
    const Bytes request = identityFrame();
    size_t moved = 0;
    ASSERT_TRUE(testing_support::movedInto(port.write(request.data(), request.size()), moved));
    ASSERT_TRUE(port.purge());
    Bytes answer(8);
    ASSERT_TRUE(testing_support::movedInto(port.read(answer.data(), answer.size()), moved));
    // The purged answer does not come back: the read succeeds, but with nothing in it.
    EXPECT_EQ(moved, 0u);
}

TEST_F(PortFixture, AfterAHangupEveryCallFails) {
    SimulatedPort port(loggerWith({"hangup:identity"}), clock);
    const Bytes request = identityFrame();
    size_t moved = 0;
    ASSERT_TRUE(port.clearError());
    ASSERT_TRUE(testing_support::movedInto(port.write(request.data(), request.size()),
                                           moved));  // the bytes left
    Bytes answer(8);
    // The hang-up first shows here, at the read after the request, and from then on in the other
    // calls as well.
    EXPECT_FALSE(testing_support::movedInto(port.read(answer.data(), answer.size()), moved));
    EXPECT_FALSE(port.clearError());
    EXPECT_FALSE(port.purge());
    EXPECT_FALSE(testing_support::movedInto(port.write(request.data(), request.size()), moved));
    // The first write had left its count in this variable, so zero shows that a failed call does
    // not leave an old count behind.
    EXPECT_EQ(moved, 0u);
}

TEST_F(PortFixture, EnvironmentOpensAnyNameButMissing) {
    WorkerEnvironment env = inProcessEnvironment(loggerWith({}), clock);
    // The same clock object must be handed on, or a test could not read the time a worker has
    // spent.
    EXPECT_EQ(env.clock, clock);
    PortOpenResult why;
    EXPECT_NE(env.openPort("COM3", kLinkBaud, &why), nullptr);
    EXPECT_EQ(why.failure, PortOpenFailure::none);
    EXPECT_EQ(env.openPort("missing", kLinkBaud, &why), nullptr);
    EXPECT_EQ(why.failure, PortOpenFailure::notFound);
}

// A worker that reads the identity once and posts the class it got.
class IdentityProbe : public TCommThread {
  protected:
    // The class is sent high byte first: bytes 0x66 and 0x27 give 0x66 << 8 | 0x27 = 26151, the
    // value expected below. When the port hangs up, the post is not reached and the job ends with
    // an error instead.
    JobEnding process() override {
        command(true, p::kCmdReadIdentity);
        post(kind::kClass, FRxBuffer[2] << 8 | FRxBuffer[3]);
        return JobEnding::completed;
    }
};

// Runs one probe job to its end and returns what it posted, the ending notification included. If
// the queue stays empty for the whole wait, the list comes back without an ending and the caller's
// comparison fails.
std::vector<Notification> runJob(WorkerEnvironment env) {
    auto queue = std::make_shared<NotificationQueue>();
    TCommThread::Create(&workerOf<IdentityProbe>, queue, TCmd::tCMD0, "COM1", std::move(env));
    std::vector<Notification> posted;
    Notification n;
    while (queue->waitPop(n, 10'000)) {
        posted.push_back(n);
        if (n.kind == kind::kDone || n.kind == kind::kError || n.kind == kind::kLinkFailure) break;
    }
    // Waiting for the worker to finish lets the caller read the counters and the clock after the
    // thread's last change to them. A fatal assertion would not compile here, because the function
    // returns a value.
    EXPECT_TRUE(TCommThread::waitForWorkers(10'000));
    return posted;
}

TEST_F(PortFixture, AWorkerRetriesInVirtualTime) {
    auto logger = loggerWith({"silent:identity:1:2"});
    const auto posted = runJob(inProcessEnvironment(logger, clock));
    const std::vector<Notification> expected = {{kind::kClass, 26151}, {kind::kDone, 0}};
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(logger->count(Exchange::wake), 2);
    // Two silenced attempts and a third that is answered. The third adds no time, so the sum below
    // is 200 + 616 = 816 ms.
    EXPECT_EQ(logger->count(Exchange::identity), 3);
    // Two wake-up pauses, then two attempts that waited out their timeout and the pause after.
    EXPECT_EQ(clock->nowMs(), 2 * 100 + 2 * (208 + 100));
}

TEST_F(PortFixture, AWorkerSeesAHangupAsAPortFailure) {
    const auto posted = runJob(inProcessEnvironment(loggerWith({"hangup:identity"}), clock));
    // The error is the whole list: no class was posted before it, and no done follows it.
    const std::vector<Notification> expected = {{kind::kError, 11}};
    EXPECT_EQ(posted, expected);
}

}  // namespace
}  // namespace vantrel::sim::test
