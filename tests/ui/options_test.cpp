// Program options and internal mode.
#include "ui/options.hpp"

#include <gtest/gtest.h>

#include "ui/texts.hpp"
#include "ui/wire_model.hpp"

namespace vantrel {
namespace {

// The prefix is matched without regard to case and the first match with a value wins, so "MF:+"
// beats the later "mf:-". A bare "cc:" counts as absent and yields the default "d", and a
// 2000-character value is cut to 1000.
TEST(GetOption, FirstMatchingArgumentDecides) {
    const std::vector<std::string> args = {"x", "MF:+", "mf:-", "cc:"};
    EXPECT_EQ(getOption(args, "mf:", ""), "+");
    EXPECT_EQ(getOption(args, "cc:", "d"), "d") << "just the prefix does not match";
    EXPECT_EQ(getOption(args, "f:", "-"), "-");
    EXPECT_EQ(getOption({"f:" + std::string(2000, 'a')}, "f:", "").size(), 1000u);
}

// `args` and `internal` are the input; the remaining fields are the expected settings and file
// mode.
struct OptionCase {
    std::vector<std::string> args;
    bool internal;
    bool checkClass, checkPlatform, checkModel, format;
    int fileMode;
};

class ApplyOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ApplyOptions, SetTheSettings) {
    const OptionCase c = GetParam();
    const ProgramOptions options = applyOptions(c.args, c.internal);
    EXPECT_EQ(options.settings.checkClass, c.checkClass);
    EXPECT_EQ(options.settings.checkPlatform, c.checkPlatform);
    EXPECT_EQ(options.settings.checkModel, c.checkModel);
    EXPECT_EQ(options.settings.formatMemory, c.format);
    EXPECT_EQ(options.fileMode, c.fileMode);
    // Nothing else of a job's settings comes from the options.
    JobSettings rest = options.settings;
    // Put the four checked fields back to their defaults, so that the comparison covers every
    // other setting. A new option that changes another field fails here.
    rest.checkClass = rest.checkPlatform = rest.checkModel = true;
    rest.formatMemory = false;
    EXPECT_EQ(rest, JobSettings{});
}

// Outside internal mode only "mf:" takes effect: the second case passes four other options and
// still expects the defaults. In internal mode a check goes off only on exactly "-", so "cc:--"
// leaves it on, and "f:+" gives file mode 2 where "f:x" stays at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyOptions,
    testing::Values(OptionCase{{"mf:+"}, false, true, true, true, true, 0},
                    OptionCase{{"cc:-", "cp:-", "cf:-", "f:+"}, false, true, true, true, false, 0},
                    OptionCase{{"CC:-", "cp:-", "cf:-"}, true, false, false, false, false, 1},
                    OptionCase{{"cc:--", "f:+"}, true, true, true, true, false, 2},
                    OptionCase{{"mf:+", "mf:-"}, true, true, true, true, true, 1},
                    OptionCase{{"f:x"}, true, true, true, true, false, 1}));

TEST(StationOptions, AreTakenOutAndTheRestStays) {
    // Both spellings of a value, "--port COM5" and "--port=COM7", are mixed here; the ports add up
    // in order.
    std::vector<std::string> args = {"mf:+",        "--port", "COM5",  "--auto",
                                     "--port=COM7", "--log",  "a.csv", "x"};
    const Result<StationOptions> taken = takeStationOptions(args);
    ASSERT_TRUE(taken.ok()) << taken.status().message();
    const StationOptions& options = *taken;
    EXPECT_TRUE(options.station) << "--port, --auto and --log open the station";
    EXPECT_TRUE(options.autoUpdate);
    EXPECT_EQ(options.ports, (std::vector<std::string>{"COM5", "COM7"}));
    EXPECT_EQ(options.logPath, "a.csv");
    EXPECT_EQ(args, (std::vector<std::string>{"mf:+", "x"}));

    // The valid "--station" comes before the faulty "--log", so a parser that removed options as
    // it went would fail the last check.
    std::vector<std::string> missing = {"--station", "--log"};
    const Result<StationOptions> refused = takeStationOptions(missing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().code(), exitcode::kUsage);
    EXPECT_EQ(refused.status().message(), "--log needs a value");
    EXPECT_EQ(missing, (std::vector<std::string>{"--station", "--log"})) << "left as they were";
}

TEST(WireModel, TimeLeftFollowsTheRemainingLines) {
    EXPECT_NEAR(secondsLeft(0, 501, false), 501 * 0.2896 + 4.7, 0.1);
    EXPECT_NEAR(secondsLeft(99, 501, false), 4.7, 0.01) << "the restart is still ahead";
    // Over a network every remaining line also waits one round trip for its echo.
    EXPECT_NEAR(secondsLeft(0, 501, false, 0.2), 501 * (0.2896 + 0.2) + 4.7, 0.1);
    // At 50 of 99, 49/99 of the 501 lines remain, so the round trips add 0.2 * 501 * 49 / 99,
    // about 49.6 s. The subtraction cancels the restart.
    EXPECT_NEAR(secondsLeft(50, 501, false, 0.2) - secondsLeft(50, 501, false),
                0.2 * 501 * 49 / 99.0, 0.1);
    EXPECT_GT(secondsLeft(0, 501, true), secondsLeft(0, 501, false) + 30);
    // With a format, writing ends at 49, so 60 lies within the format and must leave less time.
    EXPECT_LT(secondsLeft(60, 501, true), secondsLeft(49, 501, true));
}

TEST(WireModel, TheBarGivesEachPartItsShareOfTheTime) {
    // 145 s of writing and 36 s of format: the writing's end stands near 80 %, not at 49 %.
    EXPECT_EQ(barPosition(0, 501, true), 0);
    EXPECT_NEAR(barPosition(49, 501, true), 80, 3);
    EXPECT_EQ(barPosition(99, 501, true), 99);
    EXPECT_NEAR(barPosition(50, 501, false), 49, 2) << "without a format the writing is all";
}

}  // namespace
}  // namespace vantrel
