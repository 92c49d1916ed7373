// What every desktop window decides the same way: where the secondary windows go, what the
// line beside the bar says during a job, the port line below a message, File version, closing.
#include "ui/window_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/signature.hpp"
#include "link/eorv.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"
#include "ui/docking.hpp"
#include "ui/job_activity.hpp"
#include "ui/job_controller.hpp"
#include "ui/main_controls.hpp"
#include "ui/options.hpp"
#include "ui/recent_ports.hpp"
#include "ui/texts.hpp"
#include "ui/window_command_line.hpp"

namespace vantrel {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// The height is the designed one cut to the room between the main window's bottom and the work
// area's bottom, with kMinReportHeight as the floor. In the second case the main window ends at
// 400 + 200 = 600, which leaves 760 - 600 = 160 of the 300 asked for. In the third it ends at 760
// and no room is left, so the floor wins and the report reaches past the work area.
TEST(Docking, TheReportWindowFitsBelowTheMainWindowOnAnyScreen) {
    struct Case {
        const char* name;
        ScreenRect work;
        ScreenRect main;
        int designed;
        int expectedHeight;
    };
    const Case cases[] = {
        {"room enough", {0, 0, 1920, 1040}, {700, 300, 460, 260}, 180, 180},
        {"cut to the room left", {0, 0, 1280, 760}, {200, 400, 900, 200}, 300, 160},
        {"never below the minimum", {0, 0, 1280, 760}, {200, 700, 900, 60}, 300, kMinReportHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect report = dockedBelow(c.main, 470, c.designed, c.work);
        EXPECT_EQ(report.left, c.main.left);
        EXPECT_EQ(report.top, c.main.bottom());
        EXPECT_EQ(report.width, 470) << "the width stays as it was made";
        EXPECT_EQ(report.height, c.expectedHeight);
    }
}

TEST(Docking, TheMainWindowStartsCentredAndHighEnoughForThePair) {
    // 1280 x 800 at 2x scaling, a task bar of 40: the pair is 500 + 310 high.
    const ScreenRect work{0, 0, 1280, 760};
    // With nothing below it the window is centred both ways: (1280 - 900) / 2 = 190 and (760 -
    // 500) / 2 = 130.
    const ScreenRect alone = placeMainWindow(work, 900, 500, 0);
    EXPECT_EQ(alone, (ScreenRect{190, 130, 900, 500}));
    // The centred top of 130 would put the pair's end at 130 + 500 + 310 = 940, beyond 760. Ending
    // at 760 would need a top of -50, so it stops at 0, and the report below gets 260 of its 310.
    const ScreenRect pair = placeMainWindow(work, 900, 500, 310);
    EXPECT_EQ(pair.top, 0) << "moved up as far as the work area allows";
    EXPECT_EQ(dockedBelow(pair, 900, 310, work).bottom(), work.bottom()) << "cut to fit";
    // The centred top is (1040 - 260) / 2 = 390 and the pair ends at 390 + 260 + 180 = 830, inside
    // 1040, so the report's height does not move the main window.
    const ScreenRect roomy = placeMainWindow({0, 0, 1920, 1040}, 460, 260, 180);
    EXPECT_EQ(roomy.top, 390) << "centred when the pair fits";
    EXPECT_EQ(roomy.left, 730);
}

TEST(Docking, AStationReportOpensOverTheStationAndInsideTheScreen) {
    const ScreenRect work{0, 0, 1280, 760};
    struct Case {
        const char* name;
        ScreenRect station;
        int width, height;
        ScreenRect expected;
    };
    // The report is set 40 right of and 40 below the station's corner, then pushed back inside the
    // work area. From {700, 600} that gives {740, 640}, held to 1280 - 600 = 680 and 760 - 300 =
    // 460. A size beyond the work area is cut to it first, or no position could fit.
    const Case cases[] = {
        {"room enough", {100, 100, 900, 400}, 600, 300, {140, 140, 600, 300}},
        {"near the bottom right", {700, 600, 900, 400}, 600, 300, {680, 460, 600, 300}},
        {"larger than the screen (150 %)", {0, 0, 1280, 760}, 1400, 900, {0, 0, 1280, 760}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stationReportFrame(c.station, c.width, c.height, work), c.expected);
    }
}

TEST(Docking, MessageBoxAndOverviewArithmetic) {
    const ScreenRect work{0, 0, 1280, 760};
    // The box sits 10 inside the main window's left, right and bottom edges: 100 + 10 = 110, 460 -
    // 20 = 440 and 500 - 10 = 490. It grows upwards from that bottom edge.
    const ScreenRect box = messageBoxFrame({100, 200, 460, 300}, 150, work);
    EXPECT_EQ(box.left, 110);
    EXPECT_EQ(box.width, 440);
    EXPECT_EQ(box.bottom(), 490);
    // Ending at 490 with a height of 600 would put the top at -110. The top is held at 0 and the
    // height kept, so a tall box reaches lower than 490 instead of losing text.
    const ScreenRect tall = messageBoxFrame({100, 200, 460, 300}, 600, work);
    EXPECT_EQ(tall.top, 0) << "above the main window, but not above the screen";
    EXPECT_EQ(tall.height, 600);
    // A column is the wider of its two measures plus 5, whichever of them that is: 60 + 5 here, 90
    // + 5 below. The client width is the sum of the columns plus 30: 65 + 95 + 10 + 30 = 200.
    EXPECT_EQ(overviewColumnWidth(60, 40), 65) << "a header wider than every cell";
    EXPECT_EQ(overviewColumnWidth(40, 90), 95);
    EXPECT_EQ(overviewClientWidth({65, 95, 10}), 200);
}

// The seconds of "m:ss left" in an activity text.
int secondsLeftIn(const std::string& text) {
    // Searching from the end skips the words and commas before the time. In "Repeat 1, waiting for
    // the logger to restart, 1:05 left" the last space before " left" precedes "1:05", which gives
    // 65.
    const auto at = text.rfind(" left");
    // When the time opens the text no space is found, and npos + 1 wraps to 0, the start of the
    // text. An empty text makes std::stoi throw, which fails the test that asked for a time.
    const auto start = text.rfind(' ', at - 1) + 1;
    const auto colon = text.find(':', start);
    return std::stoi(text.substr(start, colon - start)) * 60 + std::stoi(text.substr(colon + 1, 2));
}

class Start : public SettingsReset {};

// What both windows show from their start, from the options and the internal mode.
TEST_F(Start, FollowsTheOptionsAndTheInternalMode) {
    struct Case {
        std::vector<std::string> args;
        bool internal;
        WindowStart start;
    };
    // "f:+" turns file mode on in internal mode alone; without it the same option leaves the file
    // mode off, and the "F" status comes with "f:+" and "mf:+" together. The options are not
    // spelled out in the table: they are compared with what applyOptions makes of the same
    // arguments.
    const Case cases[] = {
        {{}, false, {false, false, false, "", {}}},
        {{"f:+", "mf:+"}, false, {false, false, false, "F", {}}},
        {{}, true, {true, false, true, "", {}}},
        {{"f:+"}, true, {true, true, true, "", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + (c.internal ? " internal" : ""));
        const WindowStart start = startWindow(c.args, c.internal, {});
        EXPECT_EQ(start.readInfoOnlyOffered, c.start.readInfoOnlyOffered);
        EXPECT_EQ(start.fileMode, c.start.fileMode);
        EXPECT_EQ(start.reportShown, c.start.reportShown);
        EXPECT_EQ(std::string(start.statusText), c.start.statusText);
        EXPECT_EQ(start.options, applyOptions(c.args, c.internal));
    }
}

// The message the window does not start with, empty when it starts; the code given is the exit
// status it ends with.
std::string refusalOf(const Status& status, int code = exitcode::kUsage) {
    if (status.ok()) return {};
    // This must be an EXPECT: the fatal ASSERT macros return without a value and do not compile in
    // a function that returns a string. The message is handed back even when the code is wrong, so
    // the caller's comparison still runs.
    EXPECT_EQ(status.code(), code) << status.message();
    return status.message();
}

// A line that does not parse marks the test as failed and yields an empty WindowCommandLine, so
// the caller carries on without touching a missing value. "9.9" is the version that "--version"
// has to print.
WindowCommandLine parsed(const std::vector<std::string>& args) {
    Result<WindowCommandLine> line = parseWindowCommandLine(args, "9.9");
    EXPECT_TRUE(line.ok()) << line.status().message();
    return line.ok() ? std::move(line).value() : WindowCommandLine{};
}

// Returns an empty text when the line parses, so a line accepted by mistake shows up as a mismatch
// with the expected refusal.
std::string parseRefusal(const std::vector<std::string>& args) {
    const Result<WindowCommandLine> line = parseWindowCommandLine(args, "9.9");
    return refusalOf(line.ok() ? Status::success() : line.status());
}

TEST(WindowCommandLine, AnswersOnTheTerminalOrTakesTheTraceOut) {
    const auto help = parsed({"mf:+", "-h"});
    // Fatal, because the next lines dereference the optional answer.
    ASSERT_TRUE(help.terminalAnswer);
    EXPECT_NE(help.terminalAnswer->find("--trace FILE"), std::string::npos);
    EXPECT_NE(help.terminalAnswer->find(kProgramOptionsHelp), std::string::npos);
    EXPECT_EQ(parsed({"--version"}).terminalAnswer, "vantrel-update-gui 9.9\n");

    // The window's own options and their values are taken out wherever they stand, and the program
    // options stay in their order for applyOptions.
    const auto traced = parsed({"mf:+", "--trace", "t.txt", "cc:-"});
    EXPECT_FALSE(traced.terminalAnswer);
    EXPECT_EQ(traced.traceFile, "t.txt");
    EXPECT_EQ(traced.args, (std::vector<std::string>{"mf:+", "cc:-"}));
    EXPECT_EQ(parseRefusal({"--trace"}), "vantrel-update-gui: --trace needs a value");

    // There is no --station here: a line with --port and --auto selects the station by itself.
    const auto station = parsed({"--port", "COM5", "mf:+", "--auto"});
    EXPECT_TRUE(station.station.station);
    EXPECT_EQ(station.station.ports, std::vector<std::string>{"COM5"});
    EXPECT_EQ(station.args, std::vector<std::string>{"mf:+"});
    EXPECT_EQ(parseRefusal({"--log"}), "vantrel-update-gui: --log needs a value");
}

TEST(WindowCommandLine, ATraceThatCannotBeWrittenEndsAsTheCommandLineEnds) {
    test::TempDir dir;
    const auto plain = [] { return WorkerEnvironment{}; };
    // A directory stands in for the trace file, since it cannot be opened for writing. The refusal
    // comes from this call, before the returned maker is ever run, so the window can end before it
    // opens.
    const Result<EnvironmentMaker> refused = tracedEnvironment(plain, dir.root().string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refusalOf(refused.status(), exitcode::kOutput)
            .rfind("vantrel-update-gui: cannot write the trace \"" + dir.root().string() + "\": ",
                   0),
        0u)
        << refused.status().message();
    EXPECT_TRUE(tracedEnvironment(plain, dir.path("t.txt")).ok());
    EXPECT_TRUE(tracedEnvironment(plain, "").ok()) << "no trace asked for";
}

// The windows refuse what the command line refuses, in its words.
TEST(WindowCommandLine, RefusesWhatTheCommandLineRefuses) {
    // These lines all get through the parser, as parsed() expects; the refusal comes from the
    // second step, windowCommandLineProblem. That step needs to know the mode: "cc:-" is refused
    // outside internal mode and accepted inside it. An empty problem means that the window starts.
    const struct {
        std::vector<std::string> args;
        bool internal;
        std::string problem;
    } cases[] = {
        {{"--bogus"}, false, "unknown argument \"--bogus\" (see --help)"},
        {{"--station", "--port", "mf:+"},
         false,
         "\"mf:+\" is a program option, not a port: --port takes the port"},
        {{"--port", "rfc2217://host"}, false, "no port number"},
        {{"mf:+", "mf:-"}, false, "\"mf:-\" contradicts \"mf:+\": give one of them"},
        {{"cc:-"}, false, "\"cc:-\" is only available in internal mode"},
        {{"cc:-", "f:+", "mf:+"}, true, ""},
        {{"--station", "--port", "COM5", "mf:+"}, false, ""},
    };
    for (const auto& c : cases) {
        const std::string problem = refusalOf(windowCommandLineProblem(parsed(c.args), c.internal));
        // The empty case needs its own comparison: find("") matches at 0 in any text, so an
        // unexpected refusal would pass the check below.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.args.front();
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            // rfind with position 0 can match at the very start and nowhere else, which makes it a
            // prefix test.
            EXPECT_EQ(problem.rfind("vantrel-update-gui: ", 0), 0u) << problem;
        }
    }
}

TEST(WindowCommandLine, TakesTheTrustedKeysOutAndRefusesABadOne) {
    test::TempDir dir;
    const std::string key = dir.write(
        "k.pub",
        "untrusted comment: x\nRWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n");
    const auto line =
        parsed({"--trusted-key", key, "mf:+", "--require-signature", "--trusted-key", key});
    EXPECT_EQ(line.args, std::vector<std::string>{"mf:+"});
    EXPECT_TRUE(line.signature.required);
    // A lower bound, because the folders' keys that follow depend on the machine the test runs on.
    // Naming the same key twice is accepted.
    ASSERT_GE(line.signature.keys.size(), 2u);  // the named ones first, then the folders'
    EXPECT_EQ(keyIdText(line.signature.keys[0].id), "1CD36B5E4C215E27");

    // The refusal carries the file and the line at fault, here the key line below the comment. A
    // missing value has its own wording, "needs a key file", where --trace and --log say "needs a
    // value".
    const std::string bad = dir.write("bad.pub", "untrusted comment: x\nRWQ\n");
    EXPECT_EQ(parseRefusal({"--trusted-key", bad}), "vantrel-update-gui: the public key \"" + bad +
                                                        "\" is malformed: line 2: not base64");
    EXPECT_EQ(parseRefusal({"--trusted-key"}),
              "vantrel-update-gui: --trusted-key needs a key file");
}

class Activity : public SettingsReset {
  protected:
    JobActivity activity;
    // A fixed instant. The tests pass start plus some seconds as the current time, so minutes of a
    // job are told without any sleeping.
    const JobActivity::Clock::time_point start{};
    // The job whose time is told: the built-in images, image 2 chosen once the test says so.
    std::shared_ptr<JobContext> job = std::make_shared<JobContext>(JobSettings{});
    // Puts a new context in place of the old one, so anything set on the job before this call is
    // lost: choose the firmware afterwards.
    void formatAfterwards() {
        JobSettings formatting;
        formatting.formatMemory = true;
        job = std::make_shared<JobContext>(formatting);
    }
};

TEST_F(Activity, SaysRepeatsWaitsAndTimeLeft) {
    activity.jobStarted(start);
    // The first argument is the repeat count, where 0 means no repeat to mention. The time is
    // passed in with each call and not read from a clock.
    EXPECT_EQ(activity.text(0, start, *job), "") << "nothing known yet";
    EXPECT_EQ(activity.text(2, start, *job), "Repeat 2");

    // The image has to be chosen before the update start is notified, as the time left is worked
    // out from it.
    job->firmware = 2;
    activity.notified({kind::kUpdateStart, 0}, start);
    const int whole = secondsLeftIn(activity.text(0, start, *job));
    EXPECT_GT(whole, 60) << "an image at 9600 baud";
    activity.notified({kind::kProgress, 50}, start + 10s);
    const int half = secondsLeftIn(activity.text(0, start + 10s, *job));
    // The whole is lines plus restart, so with half the lines written lines / 2 + restart is left,
    // which is (whole + restart) / 2 with 5 seconds for the restart. A whole of 125 gives 65. The
    // tolerance takes up rounding.
    EXPECT_NEAR(half, (whole + 5) / 2, 2) << "half the lines, and the restart still ahead";
    EXPECT_EQ(secondsLeftIn(activity.text(0, start + 20s, *job)), half - 10)
        << "counts down between notifications";

    activity.notified({kind::kVectorTable, 1}, start + 30s);
    EXPECT_NE(
        activity.text(1, start + 30s, *job).find("Repeat 1, waiting for the logger to restart, "),
        std::string::npos);
    activity.notified({kind::kFormat, 0}, start + 35s);
    EXPECT_NE(activity.text(0, start + 35s, *job).find("formatting the measurement memory"),
              std::string::npos);
    // At 99 per cent about a second or more is left, and 600 seconds later that estimate has long
    // run out. The text holds at 0:01 instead of reaching zero or going negative.
    activity.notified({kind::kProgress, 99}, start + 35s);
    EXPECT_NE(activity.text(0, start + 600s, *job).find("0:01 left"), std::string::npos)
        << "never 0:00 while the job runs";

    // The job still has image 2 chosen, so the empty text shows that jobStarted drops the stage
    // and the progress of the job before.
    activity.jobStarted(start + 40s);
    EXPECT_EQ(activity.text(0, start + 40s, *job), "") << "a new job starts from nothing";
}

TEST_F(Activity, AFormatAheadIsSaidWhileTheImageIsWritten) {
    formatAfterwards();
    job->firmware = 2;
    activity.jobStarted(start);
    activity.notified({kind::kUpdateStart, 0}, start);
    EXPECT_EQ(activity.text(0, start, *job).rfind("then formatting the measurement memory, ", 0),
              0u)
        << activity.text(0, start, *job);
    // The vector table ends the writing stage, so the announcement of the format goes away before
    // the format itself is notified.
    activity.notified({kind::kVectorTable, 1}, start + 1s);
    EXPECT_EQ(activity.text(0, start + 1s, *job).find("then formatting"), std::string::npos);
    activity.notified({kind::kFormat, 0}, start + 2s);
    // The prefix test matters here: "then formatting the measurement memory" contains these words
    // too, and a plain find would accept the earlier stage.
    EXPECT_EQ(activity.text(0, start + 2s, *job).rfind("formatting the measurement memory, ", 0),
              0u);
}

TEST_F(Activity, PortFailuresGetTheirReasonBelowTheMessageOnce) {
    // The returned environment shares its diagnostics object with the activity. The test fills it
    // in as a worker would, and the activity reads it when the error is notified.
    const WorkerEnvironment env = activity.withDiagnostics({});
    ASSERT_TRUE(env.diagnostics);
    struct Case {
        int code;
        PortDiagnostics diagnostics;
        bool reasonAdded;
    };
    // Both the code and the diagnostics decide. A port I/O error without anything recorded adds no
    // line, and neither does an error that is not the port's, even with the same diagnostics as
    // the second case.
    const Case cases[] = {
        {err::kPortNotReady, {{PortOpenFailure::notFound, 2}, false}, true},
        {err::kPortIo, {{}, true}, true},
        {err::kPortIo, {{}, false}, false},
        {err::kLoggerException, {{}, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        *env.diagnostics = c.diagnostics;
        activity.notified({kind::kError, c.code}, start);
        const std::string shown = activity.messageText("The text.");
        const std::string reason = describePortFailure(c.code, c.diagnostics);
        EXPECT_EQ(shown, c.reasonAdded ? "The text.\r\n" + reason : "The text.");
        // The first call used the reason up, so a later message that has nothing to do with the
        // failure does not repeat it.
        EXPECT_EQ(activity.messageText("Next."), "Next.") << "only the job's own message";
    }
}

// Records what the job logic asks of a window.
class QuietView : public JobView {
  public:
    void addReportLine(const std::string&) override {}
    void clearReport() override {}
    void setStatus(const std::string&) override {}
    void showInfo(const std::string& text) override { messages.push_back(text); }
    // Answers before it returns, so whatever follows the question has run by the time the asking
    // call is back. Set answer before the action that asks.
    void ask(const std::string& question, std::function<void(bool)> reply) override {
        questions.push_back(question);
        reply(answer);
    }
    void setProgress(int) override {}
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool) override {}
    // The callback is dropped, so nothing that the job logic puts on a timer happens in these
    // tests.
    void startTimer(int, std::function<void()>) override {}
    std::string portText() const override { return "sim"; }

    std::vector<std::string> messages, questions;
    bool answer = true;
};

class Rules : public SettingsReset {
  protected:
    void SetUp() override {
        SettingsReset::SetUp();
        ProgramOptions options;
        options.fileMode = 1;  // no question before Update
        controller.setOptions(options);
    }
    // The job is ended before the settings are put back, so no worker is still running while they
    // change under it.
    void TearDown() override {
        finishJob();
        SettingsReset::TearDown();
    }
    // Lets the running job end.
    void finishJob() {
        Notification n;
        // Plays the part of the window's message loop: the controller learns of the job's progress
        // and end through handleNotification. A wait that runs out also ends the loop, so a stuck
        // job cannot hang the test here.
        while (controller.jobRunning() && controller.notifications()->waitPop(n, 30000)) {
            controller.handleNotification(n);
        }
        // The loop above follows what the controller was told; this waits for the worker threads
        // themselves.
        TCommThread::waitForWorkers(30000);
    }

    // The view and the logger stand before the controller because it uses both: members are built
    // in this order and destroyed in reverse, so they outlive it. Each environment made gets the
    // same logger, so its state carries over from job to job.
    QuietView view;
    std::shared_ptr<sim::SimulatedLogger> logger = makeLogger();
    JobController controller{
        view,
        [this] { return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>()); }};
};

TEST_F(Rules, FileVersionReadsTheHeaderOnlyWhenNoJobRuns) {
    const test::TempDir scratch;
    const auto& dir = scratch.root();
    const std::string good = (dir / "good.fw").string();
    const std::string bad = (dir / "bad.fw").string();
    TBl3FileHeader header;
    // Takes the header of built-in image 1, so the file written below has a valid one to compare
    // with at the end.
    getHeader(nullptr, 1, header);
    {
        // The braces close the stream, so the file is complete on disk before it is read. Its one
        // line is the Intel HEX end-of-file record, enough for a test that looks at the header.
        std::ofstream out(good, std::ios::binary);
        writeFirmwareFile(out, header, {":00000001FF"});
    }
    std::ofstream(bad, std::ios::binary) << "Class=oops\n";

    EXPECT_FALSE(inspectFirmwareFile(controller, (dir / "missing.fw").string()));
    EXPECT_TRUE(view.messages.empty()) << "a file that is not there is ignored";
    // Unlike a missing file, one that is there but cannot be read as firmware gets a message with
    // its name, and the overview stays empty.
    EXPECT_FALSE(inspectFirmwareFile(controller, bad));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("bad.fw"), std::string::npos) << view.messages[0];
    EXPECT_FALSE(controller.overviewFile());

    ASSERT_TRUE(controller.updateClicked());
    EXPECT_FALSE(inspectFirmwareFile(controller, good)) << "refused while a job runs, as File is";
    bool asked = false;
    // Stands for the file dialog. The flag shows whether it was opened at all, which the return
    // values below could not tell.
    const FileChooser chooser = [&] {
        asked = true;
        return good;
    };
    EXPECT_FALSE(inspectChosenFile(controller, chooser));
    EXPECT_FALSE(startFromChosenFile(controller, chooser));
    EXPECT_FALSE(asked) << "no file dialog while a job runs";
    EXPECT_FALSE(controller.overviewFile());
    finishJob();
    EXPECT_TRUE(inspectFirmwareFile(controller, good));
    ASSERT_TRUE(controller.overviewFile());
    EXPECT_EQ(controller.overviewFile()->header, header);
    EXPECT_TRUE(controller.overviewFile()->lines.empty()) << "only the header is read";
    // The overview and the shelf are kept apart: looking at a file's version must not change what
    // the next Update writes.
    EXPECT_FALSE(controller.firmwareShelf()->loaded) << "no job writes an inspected file";
}

TEST_F(Rules, ClosingDuringAJobAsksAndYesStopsTheWorker) {
    EXPECT_TRUE(closeRequested(controller));
    EXPECT_TRUE(view.questions.empty()) << "idle: no question";

    // The job is left running at the end of the test; TearDown handles its notifications until it
    // has stopped.
    ASSERT_TRUE(controller.updateClicked());
    view.answer = false;
    EXPECT_FALSE(closeRequested(controller));
    EXPECT_FALSE(controller.job().cancel);
    view.answer = true;
    EXPECT_TRUE(closeRequested(controller));
    EXPECT_TRUE(controller.job().cancel) << "the worker stops at its next attempt";
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{question::kCloseDuringJob, question::kCloseDuringJob}));
}

struct MainCloseCase {
    const char* name;
    StationAtClose station;
    bool signal;   // the program is told to end
    bool running;  // a job runs
    bool yes;      // the answer to the close question
    MainClose expected;
    bool asked;      // the main window asked its own question
    bool cancelled;  // the running job was told to stop
};

class MainWindowClose : public SettingsReset, public testing::WithParamInterface<MainCloseCase> {
  protected:
    // Declared before the logic, which is given the view and reaches the logger through the
    // lambda. The port check accepts any name, as the view's "sim" is no real port.
    QuietView view;
    std::shared_ptr<sim::SimulatedLogger> logger = makeLogger();
    MainWindowLogic logic{
        view,
        {.args = {},
         .internalMode = false,
         .signature = {},
         .environment =
             [this] { return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>()); },
         .portCheck = [](const std::string&) { return Status::success(); }}};
};

// An open station is asked first and the main window follows it; a signal asks nothing.
TEST_P(MainWindowClose, ClosingGoesThroughTheStationThenTheJob) {
    const MainCloseCase& c = GetParam();
    JobController& controller = logic.controller();
    if (c.running) {
        ASSERT_TRUE(controller.updateClicked());
    }
    // Cancel and Update are opposites: one is enabled while a job runs, the other while none does.
    EXPECT_EQ(logic.controls().cancel, c.running);
    EXPECT_EQ(logic.controls().update, !c.running);
    // Starting the job may have asked something, and it needed the view's default yes. The
    // questions are cleared and the case's answer set only now, so that both belong to the closing
    // alone.
    view.questions.clear();
    view.answer = c.yes;
    EXPECT_EQ(logic.closeAsked(c.station, c.signal, [] {}), c.expected);
    EXPECT_EQ(view.questions.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(controller.job().cancel.load(), c.cancelled);
    Notification n;
    while (controller.jobRunning() && controller.notifications()->waitPop(n, 30000))
        controller.handleNotification(n);
    EXPECT_TRUE(TCommThread::waitForWorkers(30000));
}

// The first flag is set whenever there is a station and the second when it is still open after
// being asked. The third tells a station that will close once its jobs end from one that stays.
constexpr StationAtClose kNoStation{};
constexpr StationAtClose kStationClosed{true, false, false};
constexpr StationAtClose kStationWaitsForJobs{true, true, true};
constexpr StationAtClose kStationStays{true, true, false};

// A signal closes and stops the job even though the answer is no, because nothing is asked. While
// the station is still open the main window asks nothing and leaves its own job alone, whether it
// waits or stays. The case names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowClose,
    testing::Values(
        MainCloseCase{"Idle", kNoStation, false, false, true, MainClose::now, false, false},
        MainCloseCase{"JobNo", kNoStation, false, true, false, MainClose::stay, true, false},
        MainCloseCase{"JobYes", kNoStation, false, true, true, MainClose::now, true, true},
        MainCloseCase{"Signal", kNoStation, true, true, false, MainClose::now, false, true},
        MainCloseCase{"StationClosedThenJobYes", kStationClosed, false, true, true, MainClose::now,
                      true, true},
        MainCloseCase{"StationWaitsForItsJobs", kStationWaitsForJobs, false, true, true,
                      MainClose::afterStation, false, false},
        MainCloseCase{"StationStays", kStationStays, false, true, true, MainClose::stay, false,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowRules, OnlyTheTwoDestructiveQuestionsDefaultToNo) {
    EXPECT_TRUE(noIsDefault(question::kClearsMeasurements));
    EXPECT_TRUE(noIsDefault(question::kCloseDuringJob));
    EXPECT_FALSE(noIsDefault(question::kSaveMeasurements));
    // The lists are compared by what they hold, so a system that names the same ports in another
    // order does not disturb the box.
    EXPECT_FALSE(portListChanged({"a", "b"}, {"b", "a"})) << "another order is no change";
    EXPECT_TRUE(portListChanged({"a"}, {"a", "b"}));
    EXPECT_FALSE(offerPortList(false, true)) << "another program is in front";
    EXPECT_FALSE(offerPortList(true, false)) << "a job runs";
    // The window is in front and no job runs, yet an empty list is still not offered.
    EXPECT_FALSE(offerPortList(true, true, 0)) << "nothing to pick";
}

TEST(WindowRules, APortThatWentAwayLeavesTheBoxUnlessAJobRuns) {
    struct Case {
        std::vector<std::string> before, now;
        std::string text;
        bool job;
        std::string expected;
    };
    // The text is replaced when it was in the list before and is gone now: COM3 gives way to COM7,
    // or to nothing when no port is left. A name that was not in the old list was typed and stays,
    // and a running job keeps its port on show.
    const Case cases[] = {
        {{"COM3", "COM7"}, {"COM7"}, "COM3", false, "COM7"},
        {{"COM3"}, {}, "COM3", false, ""},
        {{"COM3"}, {"COM3", "COM7"}, "COM3", false, "COM3"},
        {{"COM3"}, {}, "/dev/typed", false, "/dev/typed"},
        {{"COM3"}, {}, "COM3", true, "COM3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portTextAfterChange(c.before, c.now, c.text, c.job), c.expected) << c.text;
    }
    EXPECT_EQ(captionWithProgress("59%"), "59% \u2013 Vantrel Firmware Update");
    // The title by itself passes through unchanged, so it does not appear twice in the caption.
    EXPECT_EQ(captionWithProgress(kProgramTitle), kProgramTitle);
}

TEST(RecentPorts, TypedNamesComeFirstOnceAndTheOldestGo) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names recent;
        std::string port;
        Names listed, expected;
    };
    // As many names as the list keeps. Adding "i" in the last case pushes out "h", the oldest, at
    // the end.
    const Names eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    const Case cases[] = {
        {"a typed name", {}, "rfc2217://plant-7:2217", {"COM3"}, {"rfc2217://plant-7:2217"}},
        {"newest first", {"a"}, "b", {}, {"b", "a"}},
        {"once", {"a", "b"}, "b", {}, {"b", "a"}},
        {"a USB port is not kept", {"a"}, "COM3", {"COM3"}, {"a"}},
        {"nothing typed", {"a"}, " ", {}, {"a"}},
        {"the oldest goes", eight, "i", {}, {"i", "a", "b", "c", "d", "e", "f", "g"}},
    };
    for (const auto& c : cases) {
        // A name already kept moves to the front instead of appearing twice. A blank name or a
        // port the system lists itself leaves the list as it was.
        EXPECT_EQ(rememberPort(c.recent, c.port, c.listed), c.expected) << c.what;
    }
    // A server that refused (or a misspelt name) is not put first; any other ending is.
    EXPECT_EQ(rememberPortAfterJob({"a"}, "rfc2217://refused:2217", {}, 10), Names{"a"});
    EXPECT_EQ(rememberPortAfterJob({"a"}, "b", {}, 30), (Names{"b", "a"}));
    // Blanks and the second "a" are dropped first, which leaves the nine names a to i, and then
    // the list is cut to eight, so "i" goes.
    EXPECT_EQ(recentPortsFromStore({"a", "", "a", "b", " ", "c", "d", "e", "f", "g", "h", "i"}),
              eight)
        << "an edited store";
    // The ports present come first, then the remembered names that are not among them, so COM3
    // appears once.
    EXPECT_EQ(portBoxItems({"COM3", "COM7"}, {"rfc2217://x:1", "COM3"}),
              (Names{"COM3", "COM7", "rfc2217://x:1"}));
}

}  // namespace
}  // namespace vantrel
