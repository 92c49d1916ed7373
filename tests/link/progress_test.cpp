// The worker's progress reports and the three forms of its exception.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "link/eorv.hpp"
#include "support/sim_job.hpp"

namespace vantrel {
namespace {

using testing_support::makeLogger;
using testing_support::runSimJob;

// The setProgress calls the next ProgressWorker makes, as (pos, total).
std::vector<std::pair<int32_t, int32_t>> gCalls;

class ProgressWorker : public TCommThread {
  protected:
    // Replays gCalls from inside the job, so the list must be filled before the job is started.
    JobEnding process() override {
        for (const auto& [pos, total] : gCalls) setProgress(pos, total);
        return JobEnding::completed;
    }
};

struct ProgressCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::vector<int32_t> posted;  // the percentages posted, in order
};

class Progress : public testing::TestWithParam<ProgressCase> {};

// Runs one simulated job per row and compares the progress values in the order they were posted.
// The job must still end with a plain done notification, whatever the calls were.
TEST_P(Progress, IsScaledTo0To99AndPostedOnlyWhenItChanges) {
    gCalls = GetParam().calls;
    const auto job = runSimJob(makeLogger(), &workerOf<ProgressWorker>);
    std::vector<int32_t> posted;
    for (const auto& n : job.ofKind(kind::kProgress)) posted.push_back(n.value);
    EXPECT_EQ(posted, GetParam().posted);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Progress,
    testing::Values(
        ProgressCase{"no_total_gives_0_which_follows_the_reset_unposted", {{5, 0}}, {}},
        ProgressCase{"the_whole_is_99_not_100", {{10, 10}}, {99}},
        ProgressCase{"the_last_line_of_a_format", {{2046, 2046}}, {99}},
        ProgressCase{"truncated_toward_zero", {{1, 3}}, {33}},
        ProgressCase{"below_zero_gives_0", {{5, 10}, {-3, 10}}, {49, 0}},
        ProgressCase{"above_the_total_gives_99", {{20, 10}}, {99}},
        ProgressCase{"the_same_percentage_posts_once", {{1, 3}, {2, 6}, {3, 9}, {1, 2}}, {33, 49}}),
    [](const auto& i) { return i.param.name; });

TEST(EOrvForms, CarryTheCodeAndTheirMessage) {
    struct Case {
        EOrv error;
        int code;
        const char* message;
    };
    // A number as the second argument becomes its decimal text, and without one the message is
    // empty, not null.
    const Case cases[] = {
        {EOrv(10), 10, ""},
        {EOrv(11, "PurgeComm"), 11, "PurgeComm"},
        {EOrv(5, -7), 5, "-7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.iException, c.code);
        EXPECT_STREQ(c.error.what(), c.message) << "code " << c.code;
    }
}

}  // namespace
}  // namespace vantrel
