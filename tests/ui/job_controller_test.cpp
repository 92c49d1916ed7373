// The job logic as every front end sees it: texts, routing, job states and repeats.
#include "ui/job_controller.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "link/eorv.hpp"
#include "support/sim_job.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {
namespace {

using namespace testing_support;

// Records everything the job logic shows.
class RecordingView : public JobView {
  public:
    void addReportLine(const std::string& line) override { report.push_back(line); }
    // Really forgets the lines, so a test that counts lines over a job and its repeat also proves
    // that the repeat did not clear the report.
    void clearReport() override { report.clear(); }
    void setStatus(const std::string& text) override { status = text; }
    void showInfo(const std::string& text) override { messages.push_back(text); }
    // Answers at once, as a modal box does, or holds the answer for the test to give later.
    void ask(const std::string& question, std::function<void(bool)> reply) override {
        // Noted before the reply runs, since the reply may start a job or ask again within this
        // same call.
        questions.push_back(question);
        if (holdAnswers) {
            held.push_back(std::move(reply));
        } else {
            // The reply runs inside ask(), so the caller already knows the answer when ask()
            // returns; that is how updateClicked() can return true after a question.
            reply(answer);
        }
    }
    // Gives the oldest held answer.
    void answerHeld(bool yes) {
        // A failed ASSERT leaves this function, not the test that called it.
        ASSERT_FALSE(held.empty()) << "no question is open";
        // The reply is taken out of the list before it is called: it may ask another question, and
        // the new entry could move the vector's elements under a reference to the old one.
        auto reply = std::move(held.front());
        held.erase(held.begin());
        reply(yes);
    }
    void setProgress(int percent) override { progress = percent; }
    void setTitle(const std::string& text) override { title = text; }
    void beep() override { ++beeps; }
    void setJobState(bool on) override { running = on; }
    // Keeps the callback instead of waiting. A test checks the delay as a number and fires the
    // callback itself, so no test spends the real time.
    void startTimer(int ms, std::function<void()> fire) override {
        timers.push_back({ms, std::move(fire)});
    }
    std::string portText() const override { return port; }
    bool allowOlderTicked() const override { return allowOlder; }
    // Gets one entry when a run ends. A failed job that is going to be repeated adds none, so a
    // run with one repeat still leaves a single code here.
    void jobFinished(int code) override { finished.push_back(code); }

    // Report texts without their time stamps.
    std::vector<std::string> reportTexts() const {
        std::vector<std::string> out;
        // The stamp is 12 characters long: eight for "dd-dd-dd" and four for " -> ". A shorter
        // line would make substr() throw, which fails the test.
        for (const auto& line : report) out.push_back(line.substr(12));
        return out;
    }

    // Texts in the order they were shown; `report` starts again at each clearReport(), while
    // `messages` and `questions` grow until a test clears them.
    std::vector<std::string> report, messages, questions;
    std::string status, title, port = "ttyUSB7";
    // -1 stands for a progress that was not set, as a real percentage cannot be negative.
    int progress = -1, beeps = 0;
    // By default a question gets Yes within ask(). With holdAnswers set, `answer` is not used and
    // the replies wait in `held`, oldest first.
    bool running = false, answer = true, allowOlder = false, holdAnswers = false;
    std::vector<std::function<void(bool)>> held;
    std::vector<int> finished;
    // The delay in milliseconds and what to do after it. Entries stay until a test removes them,
    // also when they have been fired.
    std::vector<std::pair<int, std::function<void()>>> timers;
};

// Shared ground of the tests: a recording view, a simulated logger and the job logic between them.
// A test replaces `logger`, starts a job and calls runToFinal() once for each worker it expects.
class Controller : public SettingsReset {
  protected:
    // Declared before the controller, which is given a reference to it, so it is built first and
    // destroyed last.
    RecordingView view;
    std::shared_ptr<sim::SimulatedLogger> logger = makeLogger();
    // The function reads `logger` through `this` when a job asks for its environment, not now, so
    // a test may put another logger in place up to its click. Each environment gets a new clock;
    // CutPoints shares one instead.
    JobController controller{
        view,
        [this] { return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>()); }};

    void SetUp() override { SettingsReset::SetUp(); }
    // Handles notifications until the current worker has posted its final one.
    void runToFinal() {
        auto queue = controller.notifications();
        Notification n;
        // The limit is 30 seconds for each notification, so a worker that posts nothing cannot
        // hang the test program.
        while (queue->waitPop(n, 30000)) {
            // The final notification is handled before the loop ends. The closing texts are
            // therefore in the view on return, and a repeat without a delay has already started.
            controller.handleNotification(n);
            if (isFinal(n)) break;
        }
        // Afterwards no worker thread touches the logger, so a test can read its state. If a
        // repeat started above, its worker is waited for too, and its notifications stay queued
        // for the next call.
        ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    }
};

TEST_F(Controller, ASuccessfulUpdateEndsIdleWithTheCompletionText) {
    ASSERT_TRUE(controller.updateClicked());
    // The click itself sets the job state, before a single notification has been handled.
    EXPECT_TRUE(view.running);
    runToFinal();
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.progress, 100);
    // The title showed percentages during the job and must be back to the window's own text at the
    // end.
    EXPECT_EQ(view.title, "Vantrel Firmware Update");
    const std::string done = "Update Vantrel V1.24 succesfully completed.";
    EXPECT_EQ(view.messages, std::vector<std::string>{done});
    EXPECT_EQ(view.status, done);
    const auto texts = view.reportTexts();
    EXPECT_EQ(texts.front(), "Start at serial port \"ttyUSB7\"");
    EXPECT_EQ(texts.back(), done);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Update Vantrel V1.24, A9f, BL3.0"),
              texts.end());
    // reportTexts() cuts the stamp off, so its form is checked here on a raw line.
    EXPECT_TRUE(std::regex_match(view.report.front(), std::regex(R"(\d\d-\d\d-\d\d -> .*)")));
    EXPECT_EQ(view.finished, std::vector<int>{0});
    EXPECT_EQ(view.beeps, 0);
}

// An older image is refused with its own code and the logger left running, unless the window's
// box allows it; the outcome says what was done either way.
TEST_F(Controller, AnOlderImageGoesOnOnlyWhenTheBoxAllowsIt) {
    sim::LoggerConfig c;
    c.appVersion = 0x011E;  // 1.30 over the built-in 1.24
    for (const bool allowed : {false, true}) {
        // Each round needs a fresh logger, because the allowed round writes 1.24 over the 1.30.
        logger = makeLogger(c);
        view.allowOlder = allowed;
        view.messages.clear();
        ASSERT_TRUE(controller.updateClicked());
        runToFinal();
        const JobOutcome& outcome = *controller.lastOutcome();
        EXPECT_EQ(outcome.versionBefore, "1.30");
        EXPECT_EQ(outcome.image.version, "1.24");
        if (!allowed) {
            EXPECT_EQ(view.messages,
                      std::vector<std::string>{"1.24 is older than the 1.30 it runs: left running "
                                               "(--allow-older writes it)."});
            EXPECT_EQ(outcome.code, err::kOlder);
            EXPECT_FALSE(outcome.written);
            EXPECT_TRUE(outcome.leftRunning);
            EXPECT_EQ(outcome.versionAfter, "1.30");
            // The refused logger must still be in its application: the comparison comes before
            // anything is switched or written.
            EXPECT_FALSE(logger->inBootloader());
        } else {
            EXPECT_EQ(outcome.code, 0);
            EXPECT_TRUE(outcome.written);
            EXPECT_EQ(outcome.versionAfter, "1.24");
        }
    }
    // This list is not cleared between the rounds, so it shows both endings in loop order: refused
    // first, then allowed.
    EXPECT_EQ(view.finished, (std::vector<int>{err::kOlder, 0}));
}

// The repeat after a link failure meets the bootloader the first job switched to: it still
// knows what the logger ran, and writes no older image.
TEST_F(Controller, ARepeatStillKnowsWhatTheLoggerRan) {
    sim::LoggerConfig c;
    c.appVersion = 0x011E;
    // The first identity exchange is answered, which tells the job about 1.30. The silence begins
    // at the second, after the switch request, and ends in time for the repeat to succeed in
    // reaching the logger.
    c.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 2, 5}};
    logger = makeLogger(c);
    ASSERT_TRUE(controller.updateClicked());
    runToFinal();
    ASSERT_EQ(view.timers.size(), 1u) << "the repeat after the link failure";
    // Fires the timer by hand in place of the delay; this starts the second worker.
    view.timers.front().second();
    runToFinal();
    EXPECT_EQ(view.finished, std::vector<int>{err::kOlder});
    // No write was begun in either job, and the logger is back in its application although the
    // repeat found it in the bootloader.
    EXPECT_EQ(logger->count(sim::Exchange::begin), 0);
    EXPECT_FALSE(logger->inBootloader());
}

// One combination of options and the question that a click on Update must ask for it.
struct QuestionCase {
    bool format;
    int fileMode;
    const char* question;  // nullptr: none
};

class Questions : public Controller, public testing::WithParamInterface<QuestionCase> {};

// The view answers No, so a question shows itself twice: in the recorded text and in the job that
// does not start. Without a question the job does start, and it has to be run to its end before
// the fixture is destroyed.
TEST_P(Questions, UpdateAsksTheQuestionThatApplies) {
    ProgramOptions options;
    options.settings.formatMemory = GetParam().format;
    options.fileMode = GetParam().fileMode;
    controller.setOptions(options);
    view.answer = false;
    const bool started = controller.updateClicked();
    if (GetParam().question) {
        EXPECT_EQ(view.questions, std::vector<std::string>{GetParam().question});
        EXPECT_FALSE(started);
        EXPECT_FALSE(view.running);
    } else {
        EXPECT_TRUE(view.questions.empty());
        EXPECT_TRUE(started);
        runToFinal();
    }
}

// The format decides first: with it, modes 0 and 1 ask the same question about clearing. Without
// it, mode 0 asks about saving, and modes 1 and 2 ask nothing.
INSTANTIATE_TEST_SUITE_P(Modes, Questions,
                         testing::Values(QuestionCase{false, 0, question::kSaveMeasurements},
                                         QuestionCase{true, 0, question::kClearsMeasurements},
                                         QuestionCase{true, 1, question::kClearsMeasurements},
                                         QuestionCase{false, 1, nullptr},
                                         QuestionCase{false, 2, nullptr}));

// The three flags name the places where the text must appear: a report line, the status line, a
// message box.
struct ErrorCase {
    int code;
    const char* text;
    bool report, status, message;
    int exit;  // what the job ends with for the command line
};

class ErrorTexts : public Controller, public testing::WithParamInterface<ErrorCase> {};

// No job runs here. The error is handed straight to the controller, so the case tests the mapping
// from code to text and places on its own.
TEST_P(ErrorTexts, GoWhereTheyBelong) {
    const ErrorCase e = GetParam();
    // A marker that shows whether the status was touched: code 43 must leave it standing.
    view.status = "before";
    controller.handleNotification({kind::kError, e.code});
    EXPECT_EQ(view.beeps, 1);
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.reportTexts(),
              e.report ? std::vector<std::string>{e.text} : std::vector<std::string>{});
    EXPECT_EQ(view.status, e.status ? e.text : "before");
    EXPECT_EQ(view.messages,
              e.message ? std::vector<std::string>{e.text} : std::vector<std::string>{});
    EXPECT_EQ(view.finished, std::vector<int>{e.exit});
}

// Code 43 goes to the message box alone; the report line that names the faulty line is a
// notification of its own, tested in InfoTexts. The table has no 30 or 44, since a link failure
// and a programming error lead to repeats first; GiveUps covers them.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTexts,
    testing::Values(ErrorCase{10, "Aborted because serial port \"ttyUSB7\" is not ready!", true,
                              true, true, 10},
                    ErrorCase{11, "Aborted because error when reading/writing to serial port!",
                              true, true, true, 11},
                    ErrorCase{20, "Process cancelled!", true, true, true, 20},
                    ErrorCase{40, "Aborted because no update is available for this logger!", true,
                              true, true, 40},
                    ErrorCase{41, "Aborted because the logger is not ready!", true, true, true, 41},
                    ErrorCase{42, "Aborted because last line is wrong !", true, true, true, 42},
                    ErrorCase{43, "Aborted because conversion error!", false, false, true, 43},
                    ErrorCase{45, "Update was not successfull!", true, true, true, 45},
                    ErrorCase{46, "Aborted because the logger transmitted an invalid answer!", true,
                              true, true, 46},
                    ErrorCase{47,
                              "There is no update available or the logger has another update ID!",
                              true, true, true, 47},
                    ErrorCase{60, "Format was not successfull!", true, true, true, 60},
                    ErrorCase{70, "Only read update info!", true, true, true, 70},
                    // A failure without a code of its own is no success for a script.
                    ErrorCase{0, "Fatal Exception has occurred!", true, true, true, 1},
                    ErrorCase{99, "Fatal Exception has occurred!", true, true, true, 1}));

// An update cut where the simulated logger hangs up: the ending, the note on where the logger
// was left (chosen from the steps the job sent), and a second run from the logger's resulting
// state, once the line is back, that leaves its memory equal to the image.
struct CutCase {
    // Also becomes part of the test's name, so it must be unique and hold letters, digits or
    // underscores.
    const char* name;
    sim::Exchange at;
    int occurrence;                   // of that exchange in a whole update; see cutCases()
    const char* note;                 // nullptr: the error text alone
    bool startsInBootloader = false;  // an earlier run left it there
};

// GoogleTest finds this function by the argument's namespace and prints the case's name in failure
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

// The data lines of image 2 in sending order (the vector table held back) and how many of them
// come before the vector table in the file.
struct DataLineCount {
    int total = 0;
    int beforeVectorTable = 0;
};

// Walks image 2 and counts what the job will send as data. For lines A, B, V, C with V the vector
// table, it gives a total of 3 and 2 before the table, because V is held back and sent later in
// its own exchange.
DataLineCount dataLinesOfImage2() {
    DataLineCount count;
    FlashBuffer record;
    bool vectorSeen = false;
    for (int32_t i = 0; i < getLastLine(nullptr, 2); ++i) {
        getLine(nullptr, 2, i, record.FlashLine);
        // Skips lines that are no record and records that do not carry a full data line, so
        // neither shifts the counts that choose the cut points.
        if (!lineToRecord(record) || record.count() != protocol::kDataLineBytes) continue;
        if (record.address() == protocol::kVectorTableBlock) {
            vectorSeen = true;
            continue;
        }
        ++count.total;
        if (!vectorSeen) ++count.beforeVectorTable;
    }
    return count;
}

std::vector<CutCase> cutCases() {
    using sim::Exchange;
    // Cut points inside the data are computed from the image, so they stay right when the image
    // changes. With beforeVectorTable + 1 the cut falls on the first data line sent after the
    // held-back table. The identity exchange occurs three times in a whole update: before the
    // switch (1), after the switch request (2) and during the restart (3), and the note differs
    // each time.
    const DataLineCount data = dataLinesOfImage2();
    // clang-format off
    return {
        // name                    hang up at                  occurrence          note
        {"BeforeTheSwitch",        Exchange::identity,         1,                  nullptr},
        {"FoundInItsBootloader",   Exchange::readInfo,         1,                  text::kFoundInBootloader, true},
        {"AtTheSwitchRequest",     Exchange::startBootloader,  1,                  text::kMayWaitInBootloader},
        {"AfterTheSwitchRequest",  Exchange::identity,         2,                  text::kMayWaitInBootloader},
        {"FirstDataLine",          Exchange::data,             1,                  text::kLeftInBootloaderIncomplete},
        {"WhileTheVectorTableIsHeld", Exchange::data,          data.beforeVectorTable + 1,
                                                                                   text::kLeftInBootloaderIncomplete},
        {"MiddleDataLine",         Exchange::data,             data.total / 2,     text::kLeftInBootloaderIncomplete},
        {"LastDataLine",           Exchange::data,             data.total,         text::kLeftInBootloaderIncomplete},
        {"VectorTable",            Exchange::vector,           1,                  text::kLeftInBootloaderIncomplete},
        {"AtTheFinishRequest",     Exchange::finish,           1,                  text::kRestartingWithNewFirmware},
        {"DuringTheRestart",       Exchange::identity,         3,                  text::kRestartingWithNewFirmware},
    };
    // clang-format on
}

class CutPoints : public Controller, public testing::WithParamInterface<CutCase> {
  protected:
    // The logger keeps its time across the two runs (a restart under way goes on).
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Used in these tests in place of the inherited controller; both show in the same view, but
    // the inherited one stays idle. Declared after the clock that its environment function passes
    // on.
    JobController run{view, [this] { return sim::inProcessEnvironment(logger, clock); }};

    // Runs one update until the view is told that the run has ended. The two lists are cleared
    // first, because the loop stops on the first entry in `finished` and the test compares
    // `messages` as a whole.
    void runUpdate() {
        view.messages.clear();
        view.finished.clear();
        ASSERT_TRUE(run.updateClicked());
        Notification n;
        // `finished` is looked at first, so the loop does not wait for another notification after
        // the run is over.
        while (view.finished.empty() && run.notifications()->waitPop(n, 30000)) {
            run.handleNotification(n);
        }
        ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    }
};

// The first run breaks off at the cut and must say where it left the logger. The second starts
// from whatever state that was and must finish with the whole image in memory, which proves each
// cut can be recovered from by updating again.
TEST_P(CutPoints, TellWhereTheLoggerWasLeftAndASecondRunCompletes) {
    const CutCase& cut = GetParam();
    sim::LoggerConfig config;
    config.faults = {sim::FaultRule{sim::FaultKind::hangup, cut.at, cut.occurrence}};
    config.startInBootloader = cut.startsInBootloader;
    logger = makeLogger(config);
    // Without repeats the first run ends at the cut, and the second run is the one this test
    // starts.
    run.setMaxRepeats(0);
    runUpdate();
    const std::string error = errorText(err::kPortIo, "").text;
    EXPECT_EQ(view.finished, std::vector<int>{err::kPortIo});
    // The message box joins the error and the note with a line break, while the report gives the
    // note a line of its own, checked next.
    EXPECT_EQ(view.messages,
              std::vector<std::string>{cut.note ? error + "\r\n" + cut.note : error});
    if (cut.note) {
        EXPECT_EQ(view.reportTexts().back(), cut.note);
    }

    // Puts the line back. The clock keeps running across both runs, so a restart that was under
    // way at the cut goes on from where it was.
    logger->reconnect();
    runUpdate();
    EXPECT_EQ(view.finished, std::vector<int>{0}) << testing::PrintToString(view.messages);
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));
}

INSTANTIATE_TEST_SUITE_P(WholeUpdate, CutPoints, testing::ValuesIn(cutCases()),
                         [](const testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

// A cancel during the format is answered at once, also when it came just before the format
// began (the worker lets the format finish).
TEST_F(Controller, ACancelDuringTheFormatIsAnsweredAtOnce) {
    // Both rounds use the same controller. The count of 1 holds again in the second round, so
    // preparing a job must also drop the report lines of the round before.
    for (const bool beforeTheFormat : {false, true}) {
        ASSERT_TRUE(controller.prepareFirmware(""));
        if (beforeTheFormat) controller.cancelClicked();
        // Handed in directly, with no worker behind it, so the answer to the cancel can come from
        // the controller alone.
        controller.handleNotification({kind::kFormat, 0});
        controller.cancelClicked();
        // A second click during the format must not add the line again.
        controller.cancelClicked();
        const auto texts = view.reportTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text::kFormatFinishesFirst), 1)
            << "before the format: " << beforeTheFormat;
        EXPECT_EQ(view.status, text::kFormatFinishesFirst);
    }
}

// A notification and the report line it must produce.
struct InfoCase {
    Notification n;
    const char* text;  // nullptr: nothing shown
};

class InfoTexts : public Controller, public testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTexts, AreReportLines) {
    // The texts name the image the job chose: a job that chose image 2 has run.
    ASSERT_TRUE(controller.updateClicked());
    runToFinal();
    ASSERT_EQ(controller.firmwareSelection(), 2);
    // Drops the lines of the job that ran first, so that what remains comes from the one
    // notification under test.
    view.report.clear();
    controller.handleNotification(GetParam().n);
    EXPECT_EQ(view.reportTexts(), GetParam().text ? std::vector<std::string>{GetParam().text}
                                                  : std::vector<std::string>{});
}

// 259 is 0x0103 and reads as version 1.3. Codes with a known name show it in brackets: 51202 is
// 0xC802, the bootloader's class. An unknown code shows [?], and an unknown kind (30) or vector
// table step (2) shows no line at all.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InfoTexts,
    testing::Values(InfoCase{{kind::kVersion, 259}, "Version 1.3"},
                    InfoCase{{kind::kClass, 51202}, "Class 51202 [BL3]"},
                    InfoCase{{kind::kPlatform, 23}, "Platform 23 [F5335]"},
                    InfoCase{{kind::kPrint, 43}, "Print 43 [A11 (Vantrel)]"},
                    InfoCase{{kind::kInfo, 7}, "Info 7"},
                    InfoCase{{kind::kUpdateClass, 65535}, "Update class 65535 [?]"},
                    InfoCase{{kind::kCheckSource, 1}, "Check Vantrel V1.16, A9b, BL3.0"},
                    InfoCase{{kind::kConversionError, 12},
                             "Aborted because conversion error at line  12 !"},
                    InfoCase{{kind::kVectorTable, 0}, "Vector table is saved."},
                    InfoCase{{kind::kVectorTable, 1}, "Vector table is programmed."},
                    InfoCase{{kind::kVectorTable, 2}, nullptr}, InfoCase{{30, 5}, nullptr},
                    InfoCase{{kind::kBlid, 51202}, "BLID 51202 [BL3]"}));

// One notification feeds three places: the report, the bar and the window title.
TEST_F(Controller, ProgressMovesBarAndTitle) {
    controller.handleNotification({kind::kProgress, 42});
    EXPECT_EQ(view.reportTexts(), std::vector<std::string>{"Progress 42%"});
    EXPECT_EQ(view.progress, 42);
    EXPECT_EQ(view.title, "42%");
}

TEST_F(Controller, AProgrammingErrorRepeatsAtOnceWithoutClearingTheReport) {
    logger = makeLogger([] {
        sim::LoggerConfig c;
        c.faults = {sim::FaultRule{sim::FaultKind::wrongEcho, sim::Exchange::data, 3}};
        return c;
    }());
    ASSERT_TRUE(controller.updateClicked());
    runToFinal();  // the failed job: 11, then 44 and the repeat starts
    EXPECT_TRUE(view.running);
    EXPECT_TRUE(view.messages.empty());
    runToFinal();  // the repeat succeeds
    const auto texts = view.reportTexts();
    // Two start lines in one report prove that the repeat did not clear it.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Start at serial port \"ttyUSB7\""), 2);
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Aborted because programming error at line 2 !"),
        texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Repeat because programming error!"),
              texts.end());
    // The failed job left no entry of its own; the run ends once, with the result of its repeat.
    EXPECT_EQ(view.finished, std::vector<int>{0});
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));
}

// The parameter says whether Cancel is pressed while the run waits for its repeat.
class LinkFailure : public Controller, public testing::WithParamInterface<bool> {};

TEST_P(LinkFailure, RepeatsAfterTheDelayAndKeepsACancelPressedMeanwhile) {
    const bool cancelDuringWait = GetParam();
    sim::LoggerConfig c;
    // The logger is silent from the first identity exchange on, for long enough to fail the first
    // job but not the repeat.
    c.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 1, 5}};
    logger = makeLogger(c);
    ASSERT_TRUE(controller.updateClicked());
    runToFinal();
    EXPECT_EQ(view.status, "Repeat update because communication error!");
    EXPECT_TRUE(view.running) << "the job state stays during the wait";
    // A failure that will be repeated is shown in the status line and nowhere louder: no message
    // box, no beep.
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.beeps, 0);
    ASSERT_EQ(view.timers.size(), 1u);
    EXPECT_EQ(view.timers[0].first, 1500);
    // No worker exists at this moment to receive the cancel, so the controller has to remember it.
    // The timer still fires, and the repeat then ends as cancelled.
    if (cancelDuringWait) controller.cancelClicked();
    view.timers[0].second();
    runToFinal();
    EXPECT_EQ(view.reportTexts().back(), cancelDuringWait
                                             ? "Process cancelled!"
                                             : "Update Vantrel V1.24 succesfully completed.");
}

INSTANTIATE_TEST_SUITE_P(CancelOrNot, LinkFailure, testing::Bool());

// Handing this in makes the controller believe that the logger has answered once, which changes
// the text for a later link failure.
constexpr Notification kApplication{kind::kClass, 26151};

// `before` is what the controller has seen when `last`, the failure that ends the run, arrives.
struct GiveUpCase {
    const char* name;
    std::vector<Notification> before;
    Notification last;
    int exit;
    const char* text;
};

class GiveUps : public Controller, public testing::WithParamInterface<GiveUpCase> {};

// With no repeats allowed, the first failure must end the run. The job is prepared but not
// started, so the notifications given here are the whole story and no thread is involved.
TEST_P(GiveUps, EndWithOneMessageAndNoRepeatText) {
    controller.setMaxRepeats(0);
    ASSERT_TRUE(controller.prepareFirmware(""));
    for (const auto& n : GetParam().before) controller.handleNotification(n);
    // Removes the lines that the earlier notifications wrote, so the final text must stand alone
    // in the report.
    view.report.clear();
    controller.handleNotification(GetParam().last);
    EXPECT_TRUE(view.timers.empty());
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.finished, std::vector<int>{GetParam().exit});
    EXPECT_EQ(view.messages, std::vector<std::string>{GetParam().text});
    EXPECT_EQ(view.reportTexts(), std::vector<std::string>{GetParam().text})
        << "no \"Repeat ...\" line";
}

// The first two cases end on the same notification and with the same code, 30; they differ in
// whether a class was seen before. Programming errors keep their own code, 44.
INSTANTIATE_TEST_SUITE_P(
    MaxRepeats, GiveUps,
    testing::Values(
        GiveUpCase{"NeverAnswered",
                   {},
                   {kind::kLinkFailure, 0},
                   30,
                   "Gave up after the first attempt: the logger does not answer! Check the "
                   "cable, that the logger is "
                   "switched on, and the port."},
        GiveUpCase{"StoppedAnswering",
                   {kApplication},
                   {kind::kLinkFailure, 0},
                   30,
                   "Gave up after the first attempt: the logger stopped answering!"},
        GiveUpCase{"ProgrammingErrors",
                   {},
                   {kind::kError, 44},
                   44,
                   "Gave up after the first attempt because of programming errors!"}),
    [](const testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.name); });

// Two repeats allowed means three jobs: the first, and one for each repeat. The fault has no end,
// so each job fails, and the third must give up instead of setting another timer.
TEST_F(Controller, RepeatsCountUpToTheLimitThenGiveUp) {
    controller.setMaxRepeats(2);
    sim::LoggerConfig c;
    c.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 1, 0}};
    logger = makeLogger(c);
    ASSERT_TRUE(controller.updateClicked());
    for (int job = 0; job < 3; ++job) {
        runToFinal();
        if (job < 2) {
            ASSERT_EQ(view.timers.size(), 1u);
            // The timer is taken out and the list emptied before it fires, so the check for
            // exactly one timer holds again in the next round.
            auto fire = std::move(view.timers[0].second);
            view.timers.clear();
            fire();
        }
    }
    EXPECT_EQ(view.finished, std::vector<int>{30});
    EXPECT_EQ(controller.repeats(), 2);
    const auto texts = view.reportTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Repeat update because communication error!"),
              2);
}

// A file that cannot be read must leave nothing behind: no job, no chosen image and no loaded
// firmware, just one message that names the path.
TEST_F(Controller, AnUnreadableFileStartsNoJob) {
    EXPECT_FALSE(controller.fileClicked("/nonexistent/image.fw"));
    EXPECT_FALSE(view.running);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("/nonexistent/image.fw"), std::string::npos);
    EXPECT_EQ(controller.firmwareSelection(), -1);
    EXPECT_FALSE(controller.firmwareShelf()->loaded);
}

TEST_F(Controller, ClosingAsksOnlyWhileAJobRuns) {
    EXPECT_TRUE(controller.closeQuery());
    EXPECT_TRUE(view.questions.empty());
    ASSERT_TRUE(controller.updateClicked());
    // The click on Update asked a question of its own, answered with Yes; without this the
    // comparison below would see two.
    view.questions.clear();
    view.answer = false;
    EXPECT_FALSE(controller.closeQuery());
    EXPECT_EQ(view.questions, std::vector<std::string>{question::kCloseDuringJob});
    // After the No the job goes on, and its worker has to finish before the fixture is destroyed.
    runToFinal();
}

// A view that answers its questions late: the logic goes on in the answer, whatever happened
// meanwhile. The first job of each case loses its link, so that the run waits for its repeat
// (running, with no worker) until the test fires the timer.
enum class Asked { update, close };
// What happens between the question and its answer: nothing, the same click again, a cancel, or
// the end of the run.
enum class Meanwhile { nothing, secondClick, cancel, runEnded };
// One late answer and how everything must stand after it.
struct LateAnswerCase {
    const char* name;
    Asked asked;
    Meanwhile meanwhile;
    bool yes;
    std::vector<int> finished;  // how the run ended, in order; none: no job
    int closesLater;            // the window was told to close after the answer
};

class LateAnswers : public Controller, public testing::WithParamInterface<LateAnswerCase> {
  protected:
    // Carries the run to its end from either state: waiting for its repeat, when the timer has to
    // be fired first, or with a worker already on its way.
    void finishRun() {
        while (controller.jobRunning()) {
            if (!view.timers.empty()) {
                // Taken out before it is fired, so a timer that the next job sets is not mixed up
                // with this one.
                auto fire = std::move(view.timers.front().second);
                view.timers.erase(view.timers.begin());
                fire();
            }
            runToFinal();
        }
    }
};

// Each case opens one question, lets something happen while it is open, and then answers. The
// checks follow the same order: no second question, the effect of the answer, and the end of the
// run.
TEST_P(LateAnswers, TheOutcomeIsWhatTheAnswerMeantWhenItCame) {
    const LateAnswerCase& c = GetParam();
    sim::LoggerConfig config;
    config.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 1, 5}};
    logger = makeLogger(config);
    int closesLater = 0;
    const auto closeLater = [&closesLater] { ++closesLater; };
    if (c.asked == Asked::update) {
        // For the update question the answers are held from the start. updateClicked() then
        // returns false even if a later Yes starts the job.
        view.holdAnswers = true;
        EXPECT_FALSE(controller.updateClicked());
        EXPECT_FALSE(view.running) << "no job before the answer";
    } else {
        // For the close question a run must exist first, so the update's own question is still
        // answered at once; answers are held from the moment the run waits for its repeat.
        ASSERT_TRUE(controller.updateClicked());
        runToFinal();  // the link failure: the run waits for its repeat
        ASSERT_TRUE(controller.jobRunning());
        view.holdAnswers = true;
        EXPECT_FALSE(closeRequested(controller, closeLater));
    }
    const size_t asked = view.questions.size();
    switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::secondClick:
            if (c.asked == Asked::update) {
                EXPECT_FALSE(controller.updateClicked());
            } else {
                EXPECT_FALSE(closeRequested(controller, closeLater));
            }
            break;
        case Meanwhile::cancel:
            controller.cancelClicked();
            break;
        case Meanwhile::runEnded:
            finishRun();
            break;
    }
    // A second click on Update or on close must be swallowed while the first question is open, or
    // two answers could start or end things twice.
    EXPECT_EQ(view.questions.size(), asked) << "no second question while one is open";
    view.answerHeld(c.yes);
    EXPECT_TRUE(view.held.empty());
    EXPECT_EQ(closesLater, c.closesLater);
    if (closesLater > 0) {
        // The window closes as told: no question again; a job still on its way is cancelled.
        EXPECT_TRUE(closeRequested(controller, closeLater));
        EXPECT_EQ(view.questions.size(), asked);
    }
    // A cancelled run that was waiting still has its timer, and it reports its ending once that
    // has fired.
    finishRun();
    EXPECT_EQ(view.finished, c.finished);
    EXPECT_EQ(closesLater, c.closesLater) << "told once";
    if (!c.finished.empty()) {
        EXPECT_EQ(controller.lastOutcome()->code, c.finished.back());
    }
}

// A Yes to closing cancels a run that is still going and closes the window once. A No leaves the
// run alone, but does not take back a cancel pressed meanwhile. If the run ended first, its 0
// stands, and a Yes still closes the window.
const LateAnswerCase kLateAnswers[] = {
    {"UpdateYes", Asked::update, Meanwhile::nothing, true, {0}, 0},
    {"UpdateNo", Asked::update, Meanwhile::nothing, false, {}, 0},
    {"DoubleUpdateYes", Asked::update, Meanwhile::secondClick, true, {0}, 0},
    {"DoubleUpdateNo", Asked::update, Meanwhile::secondClick, false, {}, 0},
    {"CloseYesDuringTheJob", Asked::close, Meanwhile::nothing, true, {err::kCancelled}, 1},
    {"CloseNoDuringTheJob", Asked::close, Meanwhile::nothing, false, {0}, 0},
    {"CloseTwiceYes", Asked::close, Meanwhile::secondClick, true, {err::kCancelled}, 1},
    {"CloseYesAfterACancel", Asked::close, Meanwhile::cancel, true, {err::kCancelled}, 1},
    {"CloseNoAfterACancel", Asked::close, Meanwhile::cancel, false, {err::kCancelled}, 0},
    {"CloseYesAfterTheRunEnded", Asked::close, Meanwhile::runEnded, true, {0}, 1},
    {"CloseNoAfterTheRunEnded", Asked::close, Meanwhile::runEnded, false, {0}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswers, testing::ValuesIn(kLateAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that File started while Update's question was open is the only one: a late Yes starts
// no second job beside it.
TEST_F(Controller, ALateYesStartsNoSecondJob) {
    view.holdAnswers = true;
    EXPECT_FALSE(controller.updateClicked());
    ASSERT_TRUE(controller.prepareFirmware(""));
    // Started without the Update click, so the question that click opened stays open beside a
    // running job.
    controller.startJob(TCmd::tCMD0);
    view.answerHeld(true);
    runToFinal();  // waits for every worker
    EXPECT_EQ(view.finished, std::vector<int>{0});
    Notification n;
    EXPECT_FALSE(controller.notifications()->tryPop(n)) << "no second worker posted anything";
    // The logger saw a single write begin, which confirms the same from its side.
    EXPECT_EQ(logger->count(sim::Exchange::begin), 1);
}

// An answer that comes after the job logic is gone does nothing.
TEST_F(Controller, AnAnswerAfterTheLogicIsGoneDoesNothing) {
    // A view of its own that outlives the controller, so the held reply can be called after the
    // controller is destroyed.
    RecordingView late;
    late.holdAnswers = true;
    auto gone = std::make_unique<JobController>(late);
    EXPECT_FALSE(gone->updateClicked());
    gone.reset();
    // The reply still exists in the view, but must notice that its controller is gone and touch
    // nothing of it.
    late.answerHeld(true);
    EXPECT_FALSE(late.running);
    EXPECT_TRUE(late.report.empty());
}

// Several controllers, each with its own job state, update their loggers at the same time: each
// chooses its own image, and a lasting fault stays with its logger.
TEST_F(Controller, SeveralJobsRunAtOnceEachWithItsOwnState) {
    // The view comes before the controller that refers to it, so it is destroyed after it. Each
    // Port is held by pointer, because that reference must stay valid while the vector grows.
    struct Port {
        RecordingView view;
        std::shared_ptr<sim::SimulatedLogger> logger;
        std::unique_ptr<JobController> controller;
    };
    sim::LoggerConfig board1;
    board1.platform = 16;
    board1.print = 18;
    sim::LoggerConfig faulty;
    faulty.faults = {sim::FaultRule{sim::FaultKind::badCheck, sim::Exchange::readInfo, 1, 0}};
    // The index in this list is the index in the checks below: 0 takes image 1, 1 and 2 take image
    // 2, and 3 fails.
    std::vector<sim::LoggerConfig> configs = {board1, {}, {}, faulty};
    std::vector<std::unique_ptr<Port>> ports;
    for (const auto& config : configs) {
        auto p = std::make_unique<Port>();
        p->view.port = "port" + std::to_string(ports.size());
        p->logger = makeLogger(config);
        // The function gets its own share of the logger. Capturing `p` instead would leave it with
        // an empty pointer once `p` is moved into the list.
        auto logger = p->logger;
        p->controller = std::make_unique<JobController>(p->view, [logger] {
            return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>());
        });
        ports.push_back(std::move(p));
    }
    for (auto& p : ports) ASSERT_TRUE(p->controller->updateClicked());
    // One limit in real time for all four jobs; the virtual clocks belong to the simulated
    // loggers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(ports.begin(), ports.end(),
                       [](const auto& p) { return p->view.finished.empty(); })) {
        // One thread serves all controllers in turn, so the loop uses pump() here instead of
        // waiting on a single controller's queue as runToFinal() does.
        for (auto& p : ports) p->controller->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    EXPECT_EQ(ports[0]->view.finished, std::vector<int>{0});
    EXPECT_EQ(ports[0]->view.messages,
              std::vector<std::string>{"Update Vantrel V1.16 succesfully completed."});
    EXPECT_TRUE(memoryEqualsImage(*ports[0]->logger, 1));
    for (size_t i : {1, 2}) {
        EXPECT_EQ(ports[i]->view.finished, std::vector<int>{0});
        EXPECT_TRUE(memoryEqualsImage(*ports[i]->logger, 2));
    }
    // The bad check has no end, so the job stops at reading the logger's data, before an image is
    // chosen. The neighbours' choice of image 2 must not show up here.
    EXPECT_EQ(ports[3]->view.finished, std::vector<int>{46});
    EXPECT_EQ(ports[3]->controller->firmwareSelection(), kNoFirmware);
    EXPECT_EQ(ports[1]->controller->firmwareSelection(), 2);
}

}  // namespace
}  // namespace vantrel
