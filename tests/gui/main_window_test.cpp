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

#include "firmware/catalogue.hpp"
#include "gui/gui_test_support.hpp"
#include "gui/protocol_window.hpp"
#include "sim/simulated_port.hpp"
#include "support/temp_dir.hpp"
#include "ui/port_check.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::gui_test {
namespace {

using testing::Contains;
using testing::ElementsAre;

const QString kDone = "Update Vantrel V1.24 succesfully completed.";
const std::string kRepeatText = "Repeat update because communication error!";

QString shown(const char* question) {
    return QString(question).replace("\r\n", "\n");
}

int countOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

class MainWindow : public GuiTest {};

TEST_F(MainWindow, AnUpdateShowsItsJobStateAndEndsIdleWithTheCompletionMessage) {
    holdAt(*logger, sim::Exchange::data, gate);
    open();
    answerer->press("Yes");
    click("btnProg");
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate->reached(); }, 30000));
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
    EXPECT_FALSE(titles.filter(QRegularExpression("^[1-9][0-9]?% \u2013 Vantrel Firmware Update$"))
                     .isEmpty())
        << "the title follows the bar and keeps the program's name: "
        << titles.join('|').toStdString();
    EXPECT_TRUE(testing_support::memoryEqualsImage(*logger, 2));
}

struct QuestionCase {
    const char* name;
    std::vector<std::string> args;
    bool internal;
    const char* question;  // nullptr: Update asks nothing
    bool yes;
    std::string status;  // at start
    friend void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }
};

class Questions : public GuiTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, UpdateAsksWhatAppliesAndNoDoesNothing) {
    const QuestionCase& c = GetParam();
    args = c.args;
    internal = c.internal;
    open();
    EXPECT_EQ(statusText(), c.status);
    if (c.question) answerer->press(c.yes ? "Yes" : "No");
    click("btnProg");
    if (c.question) {
        ASSERT_FALSE(answerer->seen.empty());
        EXPECT_EQ(answerer->seen[0].title, "Confirm");
        EXPECT_EQ(answerer->seen[0].text, shown(c.question));
    }
    if (c.question && !c.yes) {
        QApplication::processEvents();
        EXPECT_EQ(answerer->seen.size(), 1u);
        EXPECT_EQ(TCommThread::runningWorkers(), 0);
        EXPECT_TRUE(reportTexts().empty());
        EXPECT_EQ(statusText(), c.status);
        expectIdle();
        return;
    }
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    EXPECT_EQ(countOf(reportTexts(), "Format.."), gFormatMemory ? 1 : 0);
    // After a format the message and the report say that the measurements are gone.
    EXPECT_EQ(answerer->seen.back().text.endsWith(text::kMemoryFormatted), gFormatMemory);
    EXPECT_EQ(countOf(reportTexts(), text::kMemoryFormatted), gFormatMemory ? 1 : 0);
}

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
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Cancel");
        resetSettings();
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
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnCancel"))
                << "the keyboard is on Cancel";
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            click("btnCancel");
        }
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
        EXPECT_EQ(texts[texts.size() - 2], "Process cancelled!");
        EXPECT_EQ(texts.back(), text::kLeftInBootloaderIncomplete);
        EXPECT_EQ(statusText(), "Process cancelled!");
        window.reset();
        TCommThread::waitForWorkers(10000);
    }
}

TEST_F(MainWindow, ASilentLoggerIsGivenUpAfterTenRepeats) {
    logger = testing_support::makeSilentLogger(1000);
    internal = true;  // no question
    open();
    click("btnProg");
    ASSERT_TRUE(waitForJobEnd(60000));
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
    settingsFile = dir.path("settings.ini");
    portLook = [](const std::string& port) { return portProblem(port); };
    internal = true;  // no question
    typedPort = "rfc2217://plant-7:2217";
    open();
    click("btnProg");
    ASSERT_TRUE(waitForJobEnd());
    child<QComboBox>("cbxPort")->setEditText("/nonexistent/ttyUSB9");
    click("btnProg");
    QApplication::processEvents();
    EXPECT_THAT(ended, ElementsAre(0, 10));
    answerer = std::make_unique<ModalAnswerer>();
    window.reset();

    typedPort.clear();
    open();
    auto* box = child<QComboBox>("cbxPort");
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "rfc2217://plant-7:2217");
    EXPECT_EQ(box->currentText(), "rfc2217://plant-7:2217") << "no USB port: the last one typed";
}

TEST_F(MainWindow, APortThatCannotBeUsedIsSaidWithoutTheQuestion) {
    struct Case {
        std::string port;
        std::string reasonStart;
    };
    portLook = [](const std::string& port) { return portProblem(port); };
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
        EXPECT_EQ(TCommThread::runningWorkers(), 0);
        expectIdle();
    }
}

TEST_F(MainWindow, ALinkFailureRepeatsAfterTheWaitWhileTheWindowStaysResponsive) {
    logger = testing_support::makeSilentLogger(5);
    internal = true;  // no question
    open();
    QElapsedTimer sinceClick;
    sinceClick.start();
    click("btnProg");
    // The window is back in its event loop during the wait: the repeat text is there, the
    // repeated job is not, and a click on Cancel is handled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return statusText() == kRepeatText; }, 30000));
    EXPECT_EQ(countOf(reportTexts(), "Start at serial port \"ttySIM0\""), 1);
    EXPECT_TRUE(child<QPushButton>("btnCancel")->isVisible())
        << "the job state stays during the wait";
    click("btnCancel");
    EXPECT_TRUE(gCancel);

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
    answerer->press("No");
    trigger("menFileExit");
    ASSERT_EQ(answerer->seen.size(), 1u);
    EXPECT_EQ(answerer->seen[0].text, shown(question::kCloseDuringJob));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(gCancel);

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
    EXPECT_TRUE(gCancel);
    // As at the program's end: the window goes first, then the worker is let go and waited for.
    window.reset();
    gate->open();
    EXPECT_TRUE(TCommThread::waitForWorkers(30000));
    EXPECT_EQ(logger->count(sim::Exchange::data), 1) << "the worker stopped at its next attempt";
}

struct LayoutCase {
    const char* name;
    bool internal;
    std::vector<std::string> args;
    QRect update;
    bool file;  // File button and File version shown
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
        EXPECT_EQ(child<QPushButton>("btnFile")->geometry(), QRect(127, 107, 69, 41));
    }
    EXPECT_EQ(child<QCheckBox>("chkReadInfoOnly")->isVisible(), c.readInfoOnly);
    if (c.report) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->frmProtocol()->isVisible(); }, 5000));
    } else {
        QTest::qWait(100);  // past the first idle
        EXPECT_FALSE(window->frmProtocol()->isVisible());
    }
    expectIdle();
}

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
    const int height = window->frmProtocol()->height();
    window->move(window->x() + 37, window->y() + 23);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return window->frmProtocol()->pos() ==
                   dockedFrame(*window, *window->frmProtocol()).topLeft();
        },
        5000));
    const QRect main = window->frameGeometry();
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
    for (const Case& c : {Case{{}, "Yes"}, Case{{"mf:+"}, "No"}}) {
        resetSettings();
        args = c.args;
        open();
        QString seenDefault;
        answerer->then([&seenDefault](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            seenDefault = box && box->defaultButton() ? box->defaultButton()->text() : "";
            box->reject();
        });
        QTest::keyClick(child<QComboBox>("cbxPort")->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seenDefault.isEmpty(); }, 5000));
        EXPECT_EQ(seenDefault, c.defaultButton);
        expectIdle();
    }
}

TEST_F(MainWindow, APortThatIsNotThereSaysWhyBelowTheText) {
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
        GuiTest::SetUp();
        internal = true;
        args = {"f:+"};
    }
    test::TempDir dir;
};

TEST_F(FileMode, FileUpdatesFromTheChosenFileWithoutAQuestion) {
    TBl3FileHeader header;
    getHeader(2, header);
    const std::string path = writeImageFile(dir, "image.fw", 2, header);
    open();
    pickFile(path);
    click("btnFile");
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_THAT(ended, ElementsAre(0));
    ASSERT_EQ(answerer->seen.size(), 2u) << "the file dialog and the completion message";
    EXPECT_EQ(answerer->seen[1].text, kDone);
    EXPECT_EQ(gFirmware, kLoadedFile);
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
    EXPECT_EQ(gFirmware, kNoFirmware);
}

}  // namespace
}  // namespace vantrel::gui_test
