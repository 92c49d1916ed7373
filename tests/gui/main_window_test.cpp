// The main window driven like a user drives it: Update with its questions, Cancel, the repeat
// after a link failure, File, Close, and the layout of the modes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "gui/gui_test_support.hpp"
#include "gui/protocol_window.hpp"
#include "gui/station_window.hpp"
#include "sim/simulated_port.hpp"
#include "support/changed_image.hpp"
#include "support/temp_dir.hpp"
#include "ui/port_check.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::gui_test {
namespace {

using testing::Contains;
using testing::ElementsAre;

// Compared character for character with the completion box, the status line and the last report
// line, so it has to change together with the program's text.
const QString kDone = "Update Vantrel V1.24 succesfully completed.";
const std::string kRepeatText = "Repeat update because communication error!";

// Turns CR LF pairs in a question constant into plain line feeds, the form the text read from the
// box is compared in: "a\r\nb" becomes "a\nb".
QString shown(const char* question) {
    return QString(question).replace("\r\n", "\n");
}

// Counts whole lines that are equal to the text; a line that merely contains it does not count.
// The cast lets the result be compared with plain int literals.
int countOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Adds nothing to the fixture; it gives the unparameterised tests a suite name of their own.
class MainWindow : public GuiTest {};

TEST_F(MainWindow, AnUpdateShowsItsJobStateAndEndsIdleWithTheCompletionMessage) {
    // Has to be in place before the click, or the worker could be past its first data exchange by
    // the time the checks on the job state run.
    holdAt(*logger, sim::Exchange::data, gate);
    open();
    // The answer is queued before the click because the question comes up while the click is being
    // handled. One action covers one box: the completion message later finds the queue empty, so
    // it is recorded and rejected.
    answerer->press("Yes");
    click("btnProg");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
    // Lets the window handle what the worker has posted up to the gate before its state is read.
    QApplication::processEvents();
    EXPECT_FALSE(child<QPushButton>("btnProg")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnClose")->isVisible());
    EXPECT_TRUE(child<QPushButton>("btnCancel")->isVisible());
    EXPECT_FALSE(child<QComboBox>("cbxPort")->isEnabled());
    EXPECT_FALSE(child<QAction>("menInfoFile")->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(statusText(), "Update Vantrel V1.24, A9f, BL3.0");

    gate->open();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    expectIdle();
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_EQ(statusText(), kDone.toStdString());
    // Both boxes in order of appearance: the question that took the queued Yes, then the
    // completion message.
    ASSERT_EQ(answerer->seen.size(), 2u);
    EXPECT_EQ(answerer->seen[0].title, "Confirm");
    EXPECT_EQ(answerer->seen[0].text, shown(question::kSaveMeasurements));
    EXPECT_EQ(answerer->seen[0].buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(answerer->seen[1].title, "Information");
    EXPECT_EQ(answerer->seen[1].text, kDone);
    const auto texts = reportTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Start at serial port \"ttySIM0\"");
    EXPECT_EQ(texts.back(), kDone.toStdString());
    EXPECT_THAT(texts, Contains("Progress 50%"));
    // The pattern takes 1% to 99%, such as "7%" or "50%", but neither "0%" nor "100%", so at least
    // one title must have come from the middle of the job.
    EXPECT_FALSE(titles.filter(QRegularExpression("^[1-9][0-9]?% \u2013 Vantrel Firmware Update$"))
                     .isEmpty())
        << "the title follows the bar and keeps the program's name: "
        << titles.join('|').toStdString();
    // Looks at the simulated memory itself, so a job that reports success without writing the
    // right image still fails here.
    EXPECT_TRUE(testing_support::memoryEqualsImage(*logger, 2));
}

// One way of starting an update: the mode, the question expected for it and the answer given. With
// a null question, yes has to be true, because the test returns early just for a question answered
// No.
struct QuestionCase {
    const char* name;
    std::vector<std::string> args;
    bool internal;
    const char* question;  // nullptr: Update asks nothing
    bool yes;
    // Expected right after opening and again after No, which must leave the status line untouched.
    std::string status;  // at start
    // GoogleTest finds this friend by argument-dependent lookup and prints the case by its name
    // instead of dumping its bytes.
    friend void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }
};

class Questions : public GuiTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, UpdateAsksWhatAppliesAndNoDoesNothing) {
    const QuestionCase& c = GetParam();
    args = c.args;
    internal = c.internal;
    open();
    EXPECT_EQ(statusText(), c.status);
    // Without a question nothing is queued, so a box that came up unexpectedly would be rejected
    // rather than confirmed.
    if (c.question) answerer->press(c.yes ? "Yes" : "No");
    click("btnProg");
    if (c.question) {
        ASSERT_FALSE(answerer->seen.empty());
        EXPECT_EQ(answerer->seen[0].title, "Confirm");
        EXPECT_EQ(answerer->seen[0].text, shown(c.question));
    }
    if (c.question && !c.yes) {
        // Gives anything the click may have posted the chance to run, so that the checks for
        // "nothing happened" below mean something.
        QApplication::processEvents();
        EXPECT_EQ(answerer->seen.size(), 1u);
        EXPECT_EQ(TCommThread::runningWorkers(), 0);
        EXPECT_TRUE(reportTexts().empty());
        EXPECT_EQ(statusText(), c.status);
        expectIdle();
        // After No there is no job whose end could be waited for; going on would run into the
        // timeout of waitForJobEnd.
        return;
    }
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    const bool formatted = window->controller().options().settings.formatMemory;
    // The expectation follows from the arguments: FormatYes passes mf:+ and must format,
    // InternalAsksNothing passes none and must not.
    EXPECT_EQ(formatted, c.args == std::vector<std::string>{"mf:+"});
    EXPECT_EQ(countOf(reportTexts(), "Format.."), formatted ? 1 : 0);
    // After a format the message and the report say that the measurements are gone.
    EXPECT_EQ(answerer->seen.back().text.endsWith(text::kMemoryFormatted), formatted);
    EXPECT_EQ(countOf(reportTexts(), text::kMemoryFormatted), formatted ? 1 : 0);
}

// Three cases answer No and stop early, two run a job to its end. InternalFormatNo shows that
// internal mode drops the question about saving but keeps the one before formatting. The lambda
// puts the case name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Modes, Questions,
    testing::Values(
        QuestionCase{"SaveMeasurementsNo", {}, false, question::kSaveMeasurements, false, ""},
        QuestionCase{"FormatNo", {"mf:+"}, false, question::kClearsMeasurements, false, "F"},
        QuestionCase{"FormatYes", {"mf:+"}, false, question::kClearsMeasurements, true, "F"},
        QuestionCase{"InternalFormatNo", {"mf:+"}, true, question::kClearsMeasurements, false, "F"},
        QuestionCase{"InternalAsksNothing", {}, true, nullptr, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, CancelOrEscDuringAJobEndsItWithProcessCancelled) {
    // Both passes share one fixture, so the codes, the answerer, the logger and the gate are
    // renewed before open(). A Gate has no way to close again, and old entries in ended or seen
    // would spoil the exact counts below.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Cancel");
        ended.clear();
        answerer = std::make_unique<ModalAnswerer>();
        logger = testing_support::makeLogger();
        gate = std::make_shared<Gate>();
        holdAt(*logger, sim::Exchange::data, gate);
        open();
        answerer->press("Yes");
        click("btnProg");
        ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
        QApplication::processEvents();
        if (escape) {
            // Qt reports a focus widget just for the active window, so the window is activated and
            // waited for before the focus is checked.
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnCancel"))
                << "the keyboard is on Cancel";
            // The key goes to the window, not to the button, so Esc has to work through the
            // window's own key handling.
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            click("btnCancel");
        }
        // The cancel is made while the worker is still held in its exchange; released now, it
        // finds the request and ends with code 20.
        gate->open();
        ASSERT_TRUE(waitForJobEnd());
        EXPECT_THAT(ended, ElementsAre(20));
        expectIdle();
        ASSERT_EQ(answerer->seen.size(), 2u);
        // The logger stays in its bootloader with part of the image written, and the message
        // says so.
        EXPECT_TRUE(answerer->seen[1].text.startsWith("Process cancelled!"))
            << answerer->seen[1].text.toStdString();
        EXPECT_TRUE(answerer->seen[1].text.endsWith(text::kLeftInBootloaderIncomplete));
        const auto texts = reportTexts();
        // The bootloader hint is a report line of its own after the cancel text, which therefore
        // stands last but one.
        EXPECT_EQ(texts[texts.size() - 2], "Process cancelled!");
        EXPECT_EQ(texts.back(), text::kLeftInBootloaderIncomplete);
        EXPECT_EQ(statusText(), "Process cancelled!");
        // Window first, then the worker, so that the next pass does not start beside a worker left
        // over from this one.
        window.reset();
        TCommThread::waitForWorkers(10000);
    }
}

TEST_F(MainWindow, ASilentLoggerIsGivenUpAfterTenRepeats) {
    logger = testing_support::makeSilentLogger(1000);
    internal = true;  // no question
    open();
    click("btnProg");
    // Twice the default limit: the repeats come after real waits, and the link failure test below
    // expects at least 1.5 s before the first of them. Ten waits of that length already take 15 s.
    ASSERT_TRUE(waitForJobEnd(60000));
    // One entry for the whole series: the failed attempts in between do not count as job ends, the
    // final giving up does, with code 30.
    EXPECT_THAT(ended, ElementsAre(30));
    expectIdle();
    EXPECT_EQ(countOf(reportTexts(), kRepeatText), 10);
    ASSERT_EQ(answerer->seen.size(), 1u);
    EXPECT_TRUE(
        answerer->seen[0].text.startsWith("Gave up after 10 repeats: the logger does not "
                                          "answer!"))
        << answerer->seen[0].text.toStdString();
}

// A network port typed once is offered again after a restart; a port that was not ready is not.
TEST_F(MainWindow, ATypedPortIsOfferedAgainAfterARestart) {
    test::TempDir dir;
    // Both windows of this test use this one file; it is the path by which the port name gets from
    // the first to the second.
    settingsFile = dir.path("settings.ini");
    // Replaces the fixture's check, which accepts any name, with the program's own, so that the
    // missing device below is refused.
    portCheck = [](const std::string& port) { return portProblem(port); };
    internal = true;  // no question
    typedPort = "rfc2217://plant-7:2217";
    open();
    click("btnProg");
    ASSERT_TRUE(waitForJobEnd());
    // Typed into the same window after a good job, so the refused name has every chance to be kept
    // by mistake.
    child<QComboBox>("cbxPort")->setEditText("/nonexistent/ttyUSB9");
    click("btnProg");
    QApplication::processEvents();
    // 0 is the finished job on the network port, 10 the port that was not ready.
    EXPECT_THAT(ended, ElementsAre(0, 10));
    answerer = std::make_unique<ModalAnswerer>();
    window.reset();

    // With nothing typed at open, the text in the box can come just from what the window restored
    // itself.
    typedPort.clear();
    open();
    auto* box = child<QComboBox>("cbxPort");
    // The fixture's default roots do not exist, so no device adds an entry and the single one is
    // the kept name.
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "rfc2217://plant-7:2217");
    EXPECT_EQ(box->currentText(), "rfc2217://plant-7:2217") << "no USB port: the last one typed";
}

TEST_F(MainWindow, APortThatCannotBeUsedIsSaidWithoutTheQuestion) {
    struct Case {
        std::string port;
        std::string reasonStart;
    };
    portCheck = [](const std::string& port) { return portProblem(port); };
    // A name without a device, and no name at all. The empty one still gives the two-line message,
    // with nothing between the quotes and the hint as its second line.
    for (const Case& c : {Case{"/nonexistent/ttyUSB9", "not found"}, Case{"", kNoPortHint}}) {
        SCOPED_TRACE(c.port);
        ended.clear();
        answerer = std::make_unique<ModalAnswerer>();
        typedPort = c.port;
        open();
        click("btnProg");
        QApplication::processEvents();
        EXPECT_THAT(ended, ElementsAre(10));
        ASSERT_EQ(answerer->seen.size(), 1u) << "the message, no question";
        const QStringList lines = answerer->seen[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].toStdString(),
                  "Aborted because serial port \"" + c.port + "\" is not ready!");
        EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(c.reasonStart)))
            << lines[1].toStdString();
        // The port is refused before a worker is started, which is why processing the pending
        // events is enough here and no job end is waited for.
        EXPECT_EQ(TCommThread::runningWorkers(), 0);
        expectIdle();
    }
}

TEST_F(MainWindow, ALinkFailureRepeatsAfterTheWaitWhileTheWindowStaysResponsive) {
    logger = testing_support::makeSilentLogger(5);
    internal = true;  // no question
    open();
    // Started before the click, so the time measured covers the first attempt as well as the wait
    // before the second.
    QElapsedTimer sinceClick;
    sinceClick.start();
    click("btnProg");
    // The window is back in its event loop during the wait: the repeat text is there, the
    // repeated job is not, and a click on Cancel is handled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return statusText() == kRepeatText; }, 30000));
    // A job writes a start line when it begins, so the count tells the attempts apart: 1 during
    // the wait, 2 once the repeat is running.
    EXPECT_EQ(countOf(reportTexts(), "Start at serial port \"ttySIM0\""), 1);
    EXPECT_TRUE(child<QPushButton>("btnCancel")->isVisible())
        << "the job state stays during the wait";
    click("btnCancel");
    // No exchange is running at this moment, so the request has to be kept in the job and still be
    // there when the repeat starts.
    EXPECT_TRUE(window->controller().job().cancel);

    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return countOf(reportTexts(), "Start at serial port \"ttySIM0\"") == 2; }, 30000));
    EXPECT_GE(sinceClick.elapsed(), 1500);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(20)) << "the cancel made during the wait reaches the new job";
    expectIdle();
    const auto texts = reportTexts();
    EXPECT_EQ(countOf(texts, kRepeatText), 1);
    EXPECT_EQ(texts.back(), "Process cancelled!");
    ASSERT_EQ(answerer->seen.size(), 1u) << "the repeat itself shows no message";
    EXPECT_EQ(answerer->seen[0].text, "Process cancelled!");
}

TEST_F(MainWindow, CloseAsksOnlyDuringAJobAndNoKeepsTheJob) {
    holdAt(*logger, sim::Exchange::data, gate);
    internal = true;
    open();
    click("btnProg");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
    // Queued after the Update click because internal mode asks nothing there; this No is meant for
    // the close question.
    answerer->press("No");
    trigger("menFileExit");
    ASSERT_EQ(answerer->seen.size(), 1u);
    EXPECT_EQ(answerer->seen[0].text, shown(question::kCloseDuringJob));
    EXPECT_TRUE(window->isVisible());
    // No must leave the job without a cancel request; that it then ends with 0 confirms it.
    EXPECT_FALSE(window->controller().job().cancel);

    gate->open();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    click("btnClose");  // idle: no question (one would be rejected and keep the window)
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(answerer->seen.size(), 2u) << "only the completion message";
}

TEST_F(MainWindow, ClosingDuringAJobWithYesCancelsTheWorkerWhichEndsAfterTheWindow) {
    holdAt(*logger, sim::Exchange::data, gate);
    internal = true;
    open();
    click("btnProg");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
    answerer->press("Yes");
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->controller().job().cancel);
    // As at the program's end: the window goes first, then the worker is let go and waited for.
    window.reset();
    gate->open();
    // The worker has outlived its window here and must come to its end without it.
    EXPECT_TRUE(TCommThread::waitForWorkers(30000));
    // The gate held the worker in its first data exchange; a count of 2 would mean that it went on
    // writing after the cancel.
    EXPECT_EQ(logger->count(sim::Exchange::data), 1) << "the worker stopped at its next attempt";
}

// One combination of mode and options with the controls it must show. The rectangle is x, y,
// width, height within the parent.
struct LayoutCase {
    const char* name;
    bool internal;
    std::vector<std::string> args;
    QRect update;
    bool file;  // File button and File version shown
    // Stands for two check boxes, the one for reading information and the one for allowing older
    // firmware; they appear together.
    bool readInfoOnly;
    bool report;  // report window shown at the first idle
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class Layout : public GuiTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, FollowsTheMode) {
    const LayoutCase& c = GetParam();
    internal = c.internal;
    args = c.args;
    open();
    EXPECT_EQ(child<QPushButton>("btnProg")->geometry(), c.update);
    EXPECT_EQ(child<QPushButton>("btnFile")->isVisible(), c.file);
    EXPECT_EQ(child<QAction>("menInfoFile")->isVisible(), c.file);
    if (c.file) {
        // File fits in beside the shortened Update: that one covers x 50 to 119 (50 + 69), File
        // begins at 127 and so leaves a gap of 8 pixels.
        EXPECT_EQ(child<QPushButton>("btnFile")->geometry(), QRect(127, 107, 69, 41));
    }
    EXPECT_EQ(child<QCheckBox>("chkReadInfoOnly")->isVisible(), c.readInfoOnly);
    EXPECT_EQ(child<QCheckBox>("chkAllowOlder")->isVisible(), c.readInfoOnly);
    // The report window comes up some time after open(), so its presence is waited for, and its
    // absence is checked after a pause; an immediate check would pass too early.
    if (c.report) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->frmProtocol()->isVisible(); }, 5000));
    } else {
        QTest::qWait(100);  // past the first idle
        EXPECT_FALSE(window->frmProtocol()->isVisible());
    }
    expectIdle();
}

// f:+ takes effect just in internal mode: NormalIgnoresFileOption expects the same layout as
// Normal, FileMode the narrow Update with File beside it.
INSTANTIATE_TEST_SUITE_P(
    Modes, Layout,
    testing::Values(
        LayoutCase{"Normal", false, {}, {50, 107, 139, 41}, false, false, false},
        LayoutCase{
            "NormalIgnoresFileOption", false, {"f:+"}, {50, 107, 139, 41}, false, false, false},
        LayoutCase{"Internal", true, {}, {50, 107, 139, 41}, false, true, true},
        LayoutCase{"FileMode", true, {"f:+"}, {50, 107, 69, 41}, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, TheReportWindowFollowsTheMainWindow) {
    internal = true;
    open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->frmProtocol()->isVisible(); }, 5000));
    const int width = window->frmProtocol()->width();
    window->frmProtocol()->resize(width, window->frmProtocol()->height() - 30);  // the user's
    // Read back after the resize instead of calculated, so the later comparison uses the height
    // the window really took.
    const int height = window->frmProtocol()->height();
    window->move(window->x() + 37, window->y() + 23);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // The docked position is worked out anew at each poll from the current frames, so a
            // move that is still settling does not matter.
            return window->frmProtocol()->pos() ==
                   dockedFrame(*window, *window->frmProtocol()).topLeft();
        },
        5000));
    const QRect main = window->frameGeometry();
    // Uses top + height because QRect::bottom() is one less: with top 100 and height 200 it gives
    // 299, while the report window starts at 300.
    EXPECT_EQ(window->frmProtocol()->frameGeometry().topLeft(),
              QPoint(main.left(), main.top() + main.height()));
    EXPECT_EQ(window->frmProtocol()->width(), width) << "only the position follows";
    EXPECT_EQ(window->frmProtocol()->height(), height) << "the user's size stays";
}

TEST_F(MainWindow, TheJobLineShowsTheTimeLeftDuringAJobOnly) {
    holdAt(*logger, sim::Exchange::data, gate);
    open();
    auto* line = child<QLabel>("lblActivity");
    EXPECT_EQ(line->text(), "");
    // Long samples of the job line, measured in the label's own font, so a longer text, a larger
    // font or a narrower label shows up here.
    for (const char* longest : {"Repeat 10, then formatting the measurement memory, 12:34 left",
                                "Repeat 10, waiting for the logger to restart, 12:34 left"}) {
        EXPECT_LE(line->fontMetrics().horizontalAdvance(longest), line->width())
            << longest << " is cut off";
    }
    answerer->press("Yes");
    click("btnProg");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
    QApplication::processEvents();
    EXPECT_TRUE(line->text().endsWith(" left")) << line->text().toStdString();
    gate->open();
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(line->text(), "");
}

TEST_F(MainWindow, EnterInThePortBoxStartsTheUpdateAndDestructiveQuestionsDefaultToNo) {
    struct Case {
        std::vector<std::string> args;
        QString defaultButton;
    };
    // The plain update may be confirmed with Enter; the one that formats the memory must not be,
    // so its default is No.
    for (const Case& c : {Case{{}, "Yes"}, Case{{"mf:+"}, "No"}}) {
        args = c.args;
        open();
        QString seenDefault;
        // The action writes through a reference to a variable of this pass, which is why the pass
        // waits for the result before it ends.
        answerer->then([&seenDefault](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            // A dialog of another kind, or a box without a default button, leaves the text empty,
            // and the wait below then fails.
            seenDefault = box && box->defaultButton() ? box->defaultButton()->text() : "";
            // Rejecting ends the question without starting a job, so the window is idle for the
            // next pass.
            box->reject();
        });
        QTest::keyClick(child<QComboBox>("cbxPort")->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seenDefault.isEmpty(); }, 5000));
        EXPECT_EQ(seenDefault, c.defaultButton);
        expectIdle();
    }
}

TEST_F(MainWindow, APortThatIsNotThereSaysWhyBelowTheText) {
    // The fixture's port check accepts this name, so a job really starts and fails when it opens
    // the port; hence the wait for its end, unlike with a port refused beforehand.
    typedPort = sim::kMissingPortName;
    internal = true;
    open();
    click("btnProg");
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(10));
    ASSERT_EQ(answerer->seen.size(), 1u);
    const QStringList lines = answerer->seen[0].text.split('\n');
    ASSERT_EQ(lines.size(), 2) << answerer->seen[0].text.toStdString();
    EXPECT_EQ(lines[0], "Aborted because serial port \"missing\" is not ready!");
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(statusText(), lines[0].toStdString()) << "the status keeps the text alone";
}

class FileMode : public GuiTest {
  protected:
    void SetUp() override {
        // The base goes first; the two settings then apply when the test calls open(). Both are
        // needed, since f:+ has no effect outside internal mode.
        GuiTest::SetUp();
        internal = true;
        args = {"f:+"};
    }
    test::TempDir dir;
};

TEST_F(FileMode, FileUpdatesFromTheChosenFileWithoutAQuestion) {
    TBl3FileHeader header;
    // Header and lines both come from built-in image 2, so the job must leave the same memory and
    // the same completion text as an update with the built-in image.
    getHeader(nullptr, 2, header);
    const std::string path = writeImageFile(dir, "image.fw", 2, header);
    open();
    // Queued before the click, because the dialog opens while the click is being handled.
    pickFile(path);
    click("btnFile");
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    ASSERT_EQ(answerer->seen.size(), 2u) << "the file dialog and the completion message";
    EXPECT_EQ(answerer->seen[1].text, kDone);
    EXPECT_EQ(window->controller().firmwareSelection(), kLoadedFile);
    EXPECT_TRUE(testing_support::memoryEqualsImage(*logger, 2));
}

TEST_F(FileMode, AnUnreadableFileIsNamedAndStartsNoJob) {
    const std::string path = dir.write("broken.fw", "bootloader=3\r\nclass=oops\r\n");
    open();
    pickFile(path);
    click("btnFile");
    QApplication::processEvents();
    ASSERT_EQ(answerer->seen.size(), 2u);
    EXPECT_TRUE(answerer->seen[1].text.contains("broken.fw"))
        << answerer->seen[1].text.toStdString();
    EXPECT_EQ(TCommThread::runningWorkers(), 0);
    EXPECT_TRUE(ended.empty());
    expectIdle();
    // A file that fails to load leaves no trace: neither the selection nor the shelf changes.
    EXPECT_EQ(window->controller().firmwareSelection(), kNoFirmware);
    EXPECT_FALSE(window->controller().firmwareShelf()->loaded);
}

// With the main window and its station open: a file loaded in the main window while station
// rows write another one leaves those loggers with the other one, byte for byte; the next
// station Update writes the new file and checks the logger against its header.
TEST_F(FileMode, AFileLoadedInTheMainWindowReachesOnlyTheStationsNextJobs) {
    namespace fs = std::filesystem;
    // Builds a small copy of the Linux device tree: a class entry per port, whose device link
    // leads to a USB interface directory, and a file of the same name under dev. The port list
    // finds two USB ports in it.
    roots = {dir.path("sys/class/tty"), dir.path("dev")};
    fs::create_directories(roots.dev);
    std::vector<std::string> rowPorts;
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) {
        const fs::path device = dir.path(std::string("sys/devices/usb1/1-1/1-1:1.0/") + name);
        fs::create_directories(device);
        fs::create_directories(fs::path(roots.sysClassTty) / name);
        fs::create_directory_symlink(device, fs::path(roots.sysClassTty) / name / "device");
        rowPorts.push_back((fs::path(roots.dev) / name).string());
        dir.write(std::string("dev/") + name, "");
    }
    // Shared by both rows, so a single open() releases them together; the observers hold it by
    // shared pointer.
    auto gate = std::make_shared<Gate>();
    for (const std::string& port : rowPorts) {
        portLoggers[port] = testing_support::makeLogger();
        // Each row's logger stops in the middle of the lines until the gate opens.
        portLoggers[port]->setObserver([gate](const sim::LoggerNote& note) {
            // Not every note carries an event, so that is tested first. Stopping at the 100th data
            // exchange means that part of file A is already written when B is loaded.
            if (note.event && note.event->exchange == sim::Exchange::data &&
                note.event->occurrence == 100)
                gate->wait();
        });
    }
    // Once portLoggers has entries it replaces logger altogether, so the main window's port needs
    // its own entry.
    portLoggers[typedPort] = logger;

    TBl3FileHeader headerA;
    getHeader(nullptr, 2, headerA);
    const std::string pathA = writeImageFile(dir, "a.fw", 2, headerA);
    const SharedFirmware fileA = loadImage(pathA).value();
    // File B: another version, and one data byte of its first line changed.
    TBl3FileHeader headerB = headerA;
    headerB.orv_verL = 30;
    // A single differing byte is enough for the memory comparisons at the end to tell A from B.
    const std::vector<std::string> linesB = testing_support::withFirstDataByteChanged(fileA->lines);
    const std::string pathB = dir.path("b.fw");
    {
        // The inner block closes the stream, so the whole file is on disk before loadImage reads
        // it. Binary mode keeps the line ends as they are written.
        std::ofstream out(pathB, std::ios::binary);
        writeFirmwareFile(out, headerB, linesB);
    }
    const SharedFirmware fileB = loadImage(pathB).value();

    open();
    trigger("menStation");
    auto* station = window->findChild<TfrmStation*>("frmStation");
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(station->station().size(), 2u);
    // Both rows finish their first look at their loggers before the update is started.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !station->station().row(0).looking && !station->station().row(1).looking; },
        30000));
    pickFile(pathA);
    QTest::mouseClick(station->findChild<QPushButton*>("btnFile"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->reached(); }, 30000));

    // File B in the main window: it writes B on its own port at once.
    pickFile(pathB);
    click("btnFile");
    // This port's logger has no observer, so the job runs to its end while the gate still holds
    // the station.
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    EXPECT_TRUE(testing_support::memoryEqualsImage(*logger, 0, fileB));
    // Opened just after B is loaded and written, so the rows write the rest of their lines with B
    // already chosen in the main window.
    gate->open();
    // Exit codes are asked for as well, because "no job running" alone would not show that both
    // rows had finished one.
    const auto rowsDone = [&] {
        return !station->station().jobsRunning() && station->station().row(0).exitCode &&
               station->station().row(1).exitCode;
    };
    ASSERT_TRUE(QTest::qWaitFor(rowsDone, 60000));
    for (size_t i = 0; i < 2; ++i) {
        const StationRow& row = station->station().row(i);
        EXPECT_EQ(row.state, RowState::passed) << row.port;
        EXPECT_EQ(row.versionAfter, "1.24") << row.port;
        EXPECT_TRUE(testing_support::memoryEqualsImage(*portLoggers[row.port], 0, fileA))
            << row.port << " holds A byte for byte";
        EXPECT_EQ(row.firmware, "Firmware file \"" + pathA + "\": SHA-256 " +
                                    contentHash(readFirmwareText(pathA).value()) + ", not signed");
    }

    // The next station Update of the first row: B, checked against B's header (version 1.30).
    QPushButton* update = nullptr;
    // The rows' buttons are told apart by their accessible name, which contains the port.
    for (auto* button : station->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QString("Update ") + QString::fromStdString(rowPorts[0]))
            update = button;
    }
    ASSERT_NE(update, nullptr);
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !station->station().jobsRunning(); }, 60000));
    const StationRow& row = station->station().row(*station->station().find(rowPorts[0]));
    EXPECT_EQ(row.state, RowState::passed);
    // What the logger answers after its restart: the simulator takes B's blocks for no image of
    // its own and keeps its version; B's header only claims 1.30.
    EXPECT_EQ(row.versionAfter, "1.24");
    EXPECT_EQ(row.firmware, "Firmware file \"" + pathB + "\": SHA-256 " +
                                contentHash(readFirmwareText(pathB).value()) + ", not signed");
    EXPECT_TRUE(testing_support::memoryEqualsImage(*portLoggers[rowPorts[0]], 0, fileB));
    // Together with the line above this shows that the changed byte itself reached the logger.
    EXPECT_FALSE(testing_support::memoryEqualsImage(*portLoggers[rowPorts[0]], 0, fileA));
    // Compared by the end of the line, so whatever the report puts in front does not matter.
    EXPECT_TRUE(std::any_of(row.report.begin(), row.report.end(), [&](const std::string& line) {
        return line.ends_with(firmwareFileLine(*fileB));
    }));
}

}  // namespace
}  // namespace vantrel::gui_test
