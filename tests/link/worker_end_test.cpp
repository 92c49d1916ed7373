// However a worker's thread ends, its job ends for the front end with exactly one final
// notification, and the worker no longer counts as running.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/sim_job.hpp"

namespace vantrel {
namespace {

using testing_support::isFinal;
using testing_support::makeLogger;

// The ways a job's end can go wrong, one worker class each.
class ThrowsAStandardException : public TCommThread {
  protected:
    JobEnding process() override { throw std::length_error("the image is larger than its map"); }
};
class ThrowsSomethingElse : public TCommThread {
  protected:
    JobEnding process() override { throw 42; }
};

// A receiver that, when asked to, fails to take the first final notification: posting it throws.
class LosesTheFirstFinal : public NotificationReceiver {
  public:
    explicit LosesTheFirstFinal(bool loses) : loses_(loses) {}
    void post(uint32_t kind, int32_t value) override {
        if (isFinal({kind, value}) && loses_) {
            loses_ = false;
            throw std::runtime_error("the receiver dropped the notification");
        }
        queue->post(kind, value);
    }
    std::shared_ptr<NotificationQueue> queue = std::make_shared<NotificationQueue>();

  private:
    bool loses_;
};

struct EndCase {
    const char* name;
    TCommThreadClass worker;
    bool receiverLosesTheFinal;
    const char* internalFault;  // what the diagnostics say of the generic failure
};

class WorkerEnd : public testing::TestWithParam<EndCase> {};

TEST_P(WorkerEnd, IsOneGenericFailureThatSaysWhy) {
    const EndCase& c = GetParam();
    auto clock = std::make_shared<VirtualClock>();
    WorkerEnvironment env = sim::inProcessEnvironment(makeLogger(), clock);
    env.diagnostics = std::make_shared<PortDiagnostics>();
    const auto diagnostics = env.diagnostics;
    auto receiver = std::make_shared<LosesTheFirstFinal>(c.receiverLosesTheFinal);
    const auto queue = receiver->queue;
    TCommThread::Create(c.worker, receiver, TCmd::tCMD0, "sim", std::move(env));
    receiver.reset();  // the worker's is the last reference

    std::vector<Notification> finals;
    Notification n;
    while (queue->waitPop(n, 30000)) {
        if (!isFinal(n)) continue;
        finals.push_back(n);
        break;
    }
    ASSERT_TRUE(TCommThread::waitForWorkers(30000)) << "the worker did not end";
    EXPECT_FALSE(queue->tryPop(n)) << "a post after the final notification";
    EXPECT_EQ(finals, (std::vector<Notification>{{kind::kError, 0}}));
    EXPECT_EQ(diagnostics->internalFault, c.internalFault);
    EXPECT_EQ(describePortFailure(0, *diagnostics),
              std::string("internal fault: ") + c.internalFault);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WorkerEnd,
    testing::Values(EndCase{"a_standard_exception", &workerOf<ThrowsAStandardException>, false,
                            "the image is larger than its map"},
                    EndCase{"an_exception_of_no_standard_kind", &workerOf<ThrowsSomethingElse>,
                            false, "an exception of an unknown kind"},
                    EndCase{"a_final_notification_that_did_not_arrive", &workerOf<TCommThread>,
                            true, "the worker ended without its final notification"}),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace vantrel
