// The Qt station window, offscreen, against real simulated loggers on pseudo-terminals: four at
// once with one faulty, and a logger plugged in (and pulled out) while the station is open.
#include "gui/station_window.hpp"

#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "gui/gui_test_support.hpp"
#include "gui/message_window.hpp"
#include "gui/signal_watch.hpp"
#include "link/eorv.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "support/process.hpp"
#include "ui/captions.hpp"
#include "ui/texts.hpp"

namespace vantrel::gui_test {
namespace {

namespace fs = std::filesystem;
using testing_support::Process;

// Upper bound for the waits on whole jobs, 120 seconds. qWaitFor returns as soon as its condition
// holds, so the size of this number costs time only in a run that fails.
constexpr int kJobsMs = 120000;

// Fixture for tests with real worker threads and real simulator processes. Tests must wait with
// QTest::qWait or qWaitFor and not with a plain sleep: the window lives on the test's own thread
// and moves on only while that thread runs the event loop.
class StationWindow : public testing_support::SettingsReset {
  protected:
    test::TempDir dir;
    std::vector<std::unique_ptr<Process>> sims;
    std::unique_ptr<TfrmStation> window;
    std::unique_ptr<ModalAnswerer> answerer;
    // Filled by the rowFinished connection made in open(). Reading a port that is not in the map
    // through operator[] inserts 0, which looks like a pass, so tests first wait until the port is
    // counted here. A second finish of the same port overwrites the first.
    std::map<std::string, int> finished;  // port -> code

    void SetUp() override {
        SettingsReset::SetUp();
        answerer = std::make_unique<ModalAnswerer>();
    }
    void TearDown() override {
        // The order matters. The window goes first, which also ends the connection that writes
        // into `finished`; left to the destructor, it would outlive `answerer` and `finished`, as
        // members are destroyed in reverse order. The workers then get 30 seconds to end while the
        // simulators are still held, and the settings are reset last.
        window.reset();
        EXPECT_TRUE(TCommThread::waitForWorkers(30000));
        sims.clear();
        SettingsReset::TearDown();
    }

    // A simulated logger on a pseudo-terminal reached through `dir`/name; returns that path.
    std::string startSim(const std::string& name, std::vector<std::string> options = {}) {
        const std::string link = dir.path(name);
        // The link's path serves as the port name throughout the tests. The dump goes to the same
        // name with ".hex" added, which is where memoryHoldsImage looks for it.
        std::vector<std::string> argv = {VANTREL_SIM_BIN, "--link", link, "--dump",
                                         dir.path(name + ".hex")};
        argv.insert(argv.end(), options.begin(), options.end());
        sims.push_back(std::make_unique<Process>(argv, dir.root(), "sim-" + name));
        // Waits at most 500 times 10 ms, so 5 seconds. fs::exists follows links, so a link whose
        // pseudo-terminal is not there does not count yet.
        for (int i = 0; i < 500 && !fs::exists(link); ++i) QTest::qWait(10);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A simulator
        // that did not start therefore fails the test here, with its error output, and the test
        // still goes on.
        EXPECT_TRUE(fs::exists(link)) << sims.back()->err();
        return link;
    }
    // Takes the setup over, so the caller must not read it afterwards. The connection is made
    // before show() and before the event loop runs again, so that a job that ends quickly is still
    // recorded.
    void open(StationWindowSetup setup) {
        window = std::make_unique<TfrmStation>(std::move(setup));
        QObject::connect(
            window.get(), &TfrmStation::rowFinished,
            [this](const QString& port, int code) { finished[port.toStdString()] = code; });
        window->show();
    }
    // Looks the row up anew on each call, so callers need not keep an index. An unknown port fails
    // the test and falls back to row 0, so the station must hold at least one row.
    const StationRow& row(const std::string& port) {
        const auto index = window->station().find(port);
        EXPECT_TRUE(index) << port;
        return window->station().row(index.value_or(0));
    }
    // A row's button by its accessible name ("Report /dev/ttyUSB0"); null when there is none.
    QPushButton* button(const QString& name) const {
        // Compares the whole name, which keeps "Report " for a port ending in ttyUSB1 apart from
        // the one for ttyUSB10.
        for (auto* b : window->findChildren<QPushButton*>()) {
            if (b->accessibleName() == name) return b;
        }
        return nullptr;
    }
    // Every row and the window's own buttons are drawn as the station answers them (what it
    // answers in each situation is the station's test).
    void expectDrawnAsAnswered() {
        const Station& station = window->station();
        QStringList shown, answered;
        for (auto* label : window->findChild<QWidget*>("rowsArea")->findChildren<QLabel*>()) {
            // The message labels are told from the other labels of a row by their selectable text.
            // isVisible() is true only when the parents are shown too, so this check needs an open
            // window.
            if (label->isVisible() && label->textInteractionFlags() & Qt::TextSelectableByMouse)
                shown << label->text();
        }
        for (size_t i = 0; i < station.size(); ++i) {
            const QString port = QString::fromStdString(station.row(i).port);
            const RowControls c = station.controls(i);
            SCOPED_TRACE(port.toStdString());
            // Guards the dereferences below. A failed ASSERT leaves only this helper; the calling
            // test continues.
            ASSERT_NE(button("Update " + port), nullptr);
            EXPECT_EQ(button("Update " + port)->isEnabled(), c.update);
            EXPECT_EQ(button("Cancel " + port)->isEnabled(), c.cancel);
            EXPECT_EQ(button("Report " + port)->isEnabled(), c.report);
            if (!c.message.empty()) answered << displayText(c.message);
        }
        // Both lists are in order, so this compares number, wording and sequence: a message under
        // the wrong row fails as well. A row with an empty message adds nothing to `answered` and
        // so must show no message label.
        EXPECT_EQ(shown, answered);
        const StationControls c = station.controls();
        EXPECT_EQ(window->findChild<QPushButton*>("btnUpdateAll")->isEnabled(), c.updateAll);
        EXPECT_EQ(window->findChild<QPushButton*>("btnCancelAll")->isEnabled(), c.cancelAll);
    }
    ::testing::AssertionResult memoryHoldsImage(const std::string& name, int32_t source) {
        // Compares the simulator's memory dump with the lines expected for that image. Returning
        // an AssertionResult lets a failure name the logger without printing both memories.
        const auto dump =
            testing_support::recordLines(testing_support::readFile(dir.path(name + ".hex")));
        if (dump == testing_support::imageMemoryLines(source)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " does not hold image " << source;
    }
};

TEST_F(StationWindow, FourLoggersAtOnceThreePassAndTheFaultyOneFailsAlone) {
    StationWindowSetup setup;
    // These directories are never created, so the serial ports of the machine running the test
    // cannot turn up as extra rows. The rows then come only from the ports named in the options.
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    for (const char* name : {"a", "b", "c"}) setup.options.ports.push_back(startSim(name));
    setup.options.ports.push_back(startSim("d", {"--fault", "bad-check:read-info:1:0"}));
    setup.options.logPath = dir.path("station.csv");
    open(std::move(setup));
    ASSERT_EQ(window->station().size(), 4u);
    // Each row reads its logger first and says what an update would do, touching nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < window->station().size(); ++i) {
                if (window->station().row(i).looking) return false;
            }
            return true;
        },
        kJobsMs));
    // Counts exact texts of visible labels. All four are expected, the faulty logger included: its
    // fault does not show in the first look, only in the update.
    int offersShown = 0;
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == "update available") ++offersShown;
    }
    EXPECT_EQ(offersShown, 4);
    EXPECT_EQ(row(dir.path("a")).versionBefore, "1.16");
    expectDrawnAsAnswered();

    // The answer has to be set before the click, because the question is modal and click() returns
    // only after it has been answered. That is why `seen` can be checked directly afterwards.
    answerer->press(caption::kYes);
    window->findChild<QPushButton*>("btnUpdateAll")->click();
    ASSERT_EQ(answerer->seen.size(), 1u) << "one question for all";
    EXPECT_EQ(answerer->seen[0].text.toStdString(),
              "Update all writes 4 loggers.\nDo you save your measurements ?\nDo you really "
              "continue without saving ?");
    // Read straight after the click, with no further wait: all four count as running at once, none
    // queued behind another.
    EXPECT_EQ(window->findChild<QLabel*>("lblCounters")->text().toStdString(),
              "Passed: 0   Failed: 0   Running: 4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 4; }, kJobsMs));

    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(finished[dir.path(name)], 0) << name;
        EXPECT_EQ(row(dir.path(name)).versionAfter, "1.24");
        EXPECT_TRUE(memoryHoldsImage(name, 2));
    }
    EXPECT_EQ(finished[dir.path("d")], 46);
    EXPECT_EQ(row(dir.path("d")).state, RowState::failed);
    EXPECT_EQ(window->findChild<QLabel*>("lblCounters")->text().toStdString(),
              "Passed: 3   Failed: 1   Running: 0");
    // The failure is told in its row, in words beside the colour.
    expectDrawnAsAnswered();

    std::istringstream log(testing_support::readFile(dir.path("station.csv")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // One heading and one line per job. The first looks at the loggers are not logged, as logLooks
    // is not set here; four more lines would otherwise be expected.
    ASSERT_EQ(lines.size(), 5u);
    std::map<std::string, int> codes;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        // Keeps the index arithmetic below in range. With 9 fields the exit code is at index 6,
        // the duration at 7 and the firmware at 8; a message with one comma gives 10 fields, and
        // the code moves to index 7. The port comes before the message, so its index 1 is fixed.
        ASSERT_GE(fields.size(), 9u) << lines[i];
        // Counted from the end (a message may hold commas): exit code, duration, firmware.
        codes[fields[1]] = std::stoi(fields[fields.size() - 3]);
        // The image a job chose; none before the fault ended the faulty one.
        EXPECT_TRUE(fields.back() == "built-in image 2 (V1.24)" ||
                    fields.back() == "built-in images")
            << lines[i];
    }
    // Comparing whole maps also catches a port that is missing from the log or one that should not
    // be there.
    EXPECT_EQ(
        codes,
        (std::map<std::string, int>{
            {dir.path("a"), 0}, {dir.path("b"), 0}, {dir.path("c"), 0}, {dir.path("d"), 46}}));
}

// Sixteen loggers are sixteen rows in sight: the window opens as tall as they need, or as the
// screen allows.
TEST_F(StationWindow, OpensTallEnoughForItsRows) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    // None of these ports exists. A port named in the options gets its row all the same, which is
    // all this test needs.
    for (int i = 0; i < 16; ++i) setup.options.ports.push_back(dir.path("lg" + std::to_string(i)));
    open(std::move(setup));
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const int room = window->screen()->availableGeometry().height();
    // A scroll bar is accepted only when the window has already used up the screen. With 600
    // pixels of room, a frame of 599 may scroll but one of 500 may not.
    EXPECT_TRUE(!scroll->verticalScrollBar()->isVisible() ||
                window->frameGeometry().height() >= room - 1)
        << window->frameGeometry().height() << " of " << room;
}

// Every Tab stop is a control that shows it has the focus: a button, a field or a check box.
TEST_F(StationWindow, EveryTabStopShowsTheFocus) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    setup.options.ports = {dir.path("lg0"), dir.path("lg1")};
    open(std::move(setup));
    window->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the loop below would stop
    // at its first step.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::set<QWidget*> reached;
    for (int i = 0; i < 40; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached.insert(focus);
        // QAbstractButton covers push buttons and check boxes alike.
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(focus) || qobject_cast<QLineEdit*>(focus))
            << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Guards against a focus that stays on one or two controls: every step of the loop would pass
    // then, but the set would stay small.
    EXPECT_GT(reached.size(), 5u);
}

// A row's report window shows its own row, whatever another row whose name begins the same does,
// and follows its row's new lines.
TEST_F(StationWindow, AReportWindowStaysWithItsRow) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    const std::string one = startSim("ttyUSB1"), ten = startSim("ttyUSB10");
    setup.options.ports = {one, ten};
    open(std::move(setup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(one).inRun && !row(ten).inRun; }, kJobsMs));
    // Built from the row at the time of the call, so each comparison uses the row's current lines.
    // Each line ends in a newline, the last one too, and the window's text must match that
    // exactly.
    const auto reportText = [&](const std::string& port) {
        QString text;
        for (const auto& line : row(port).report) text += QString::fromStdString(line) + "\n";
        return text;
    };
    ASSERT_NE(button(QString::fromStdString("Report " + ten)), nullptr);
    button(QString::fromStdString("Report " + ten))->click();
    auto* report = window->findChild<QPlainTextEdit*>("stationReport");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(report)) << "the keyboard is in the report";
    EXPECT_EQ(report->windowTitle().toStdString(), reportCaption(row(ten)));
    EXPECT_EQ(report->toPlainText(), reportText(ten));

    answerer->press(caption::kYes);
    // Goes to the station directly instead of through the row's button. The prepared Yes answers
    // the question of this one update, hence a new press() before the second.
    ASSERT_TRUE(window->station().updateClicked(*window->station().find(one)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count(one) == 1; }, kJobsMs));
    EXPECT_EQ(report->windowTitle().toStdString(), reportCaption(row(ten)));
    EXPECT_EQ(report->toPlainText(), reportText(ten));

    answerer->press(caption::kYes);
    ASSERT_TRUE(window->station().updateClicked(*window->station().find(ten)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count(ten) == 1; }, kJobsMs));
    EXPECT_EQ(report->toPlainText(), reportText(ten)) << "drawn again as its row goes on";

    // Esc closes it; Enter on a row's button with the focus presses it, as Space does.
    report->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(report));
    QTest::keyClick(report, Qt::Key_Escape);
    // The same pointer is used again below, so Esc must only hide the report and not delete it,
    // and the Report button must bring this very window back.
    EXPECT_FALSE(report->isVisible()) << "Esc closes the report";
    QPushButton* reportButton = button(QString::fromStdString("Report " + ten));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    reportButton->setFocus();
    QTest::keyClick(reportButton, Qt::Key_Return);
    EXPECT_TRUE(report->isVisible()) << "Enter pressed the focused Report button";
}

// Under a window manager (gui_test_under_a_window_manager runs it under openbox): a row's report
// opened from a station that reaches below the screen (as a window manager may place it) keeps
// its whole frame, title bar included, on the screen.
TEST_F(StationWindow, UnderAWindowManagerARowsReportOfAStationBelowTheScreenStaysOnIt) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    const std::string port = startSim("ttyUSB0");
    setup.options.ports = {port};
    open(std::move(setup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(port).inRun; }, kJobsMs));
    // The offscreen platform draws no frames, so hasFrame would wait there in vain; it counts each
    // window as ready instead.
    const bool framed = QGuiApplication::platformName() != "offscreen";
    const auto hasFrame = [framed](const QWidget& w) {
        return !framed || w.frameGeometry().top() < w.geometry().top();
    };
    // A window manager adds the frame some time after show(). Until then frameGeometry() equals
    // geometry(), and the position computed below would leave out the title bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasFrame(*window); }, 5000));
    const QRect work = window->screen()->availableGeometry();
    // Puts about half of the window below the screen. With a work area from 0 to 799 and a frame
    // 600 high, the top is 799 - 300 = 499 and the bottom row 1098.
    const int top = work.bottom() - window->frameGeometry().height() / 2;
    window->move(window->frameGeometry().left(), top);
    // The move may also take effect later. Clicking before that would place the report by the
    // station's old position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().top() == top; }, 5000));
    ASSERT_NE(button(QString::fromStdString("Report " + port)), nullptr);
    button(QString::fromStdString("Report " + port))->click();
    auto* report = window->findChild<QPlainTextEdit*>("stationReport");
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasFrame(*report); }, 5000));
    const QRect placed = report->frameGeometry();
    EXPECT_TRUE(work.contains(placed))
        << "report " << placed.left() << "," << placed.top() << " " << placed.width() << "x"
        << placed.height() << " on " << work.width() << "x" << work.height();
}

TEST_F(StationWindow, AutomaticModeUpdatesAPluggedLoggerAndAPulledOneEndsWithCode11) {
    const PortListRoots roots{dir.path("sys/class/tty"), dir.path("dev")};
    fs::create_directories(roots.sysClassTty);
    fs::create_directories(roots.dev);
    // A USB serial port in the fake tree whose device node leads to a simulated logger.
    const auto plug = [&](const std::string& name, const std::string& pty) {
        // Returns the path under the fake dev directory, not the pseudo-terminal's: that path is
        // the port name of the row and the key in `finished`.
        const fs::path device = dir.path("sys/devices/pci0000:00/usb1/1-1/1-1:1.0/" + name);
        fs::create_directories(device);
        fs::create_directories(fs::path(roots.sysClassTty) / name);
        fs::create_directory_symlink(device, fs::path(roots.sysClassTty) / name / "device");
        fs::create_symlink(pty, fs::path(roots.dev) / name);
        return (fs::path(roots.dev) / name).string();
    };
    StationWindowSetup setup;
    setup.portRoots = roots;
    setup.options.autoUpdate = true;
    setup.settleMs = 100;
    open(std::move(setup));
    EXPECT_TRUE(window->findChild<QCheckBox*>("chkAuto")->isChecked());
    EXPECT_EQ(window->station().size(), 0u);

    // startSim, as an argument, runs before plug, so the logger already answers when its port
    // appears in the tree.
    const std::string first = plug("ttyUSB0", startSim("first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count(first) == 1; }, kJobsMs));
    EXPECT_EQ(finished[first], 0);
    EXPECT_TRUE(answerer->seen.empty()) << "no question in automatic mode";
    EXPECT_TRUE(memoryHoldsImage("first", 2));

    // Paced like a real logger, so that it is pulled out in the middle of its update.
    const std::string second = plug("ttyUSB1", startSim("second", {"--baud", "9600"}));
    // Looks the row up by hand, since row() would fail the test while the new port has no row yet.
    // Progress of 2 or more means that the update is under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto index = window->station().find(second);
            return index && window->station().row(*index).progress >= 2;
        },
        kJobsMs));
    EXPECT_EQ(row(second).state, RowState::writing);
    // sims.back() is the simulator started last, the second one. It dies first, then the port
    // leaves both directories, so the job loses its line in mid-update.
    sims.back()->signal(SIGKILL);
    fs::remove(fs::path(roots.dev) / "ttyUSB1");
    fs::remove_all(fs::path(roots.sysClassTty) / "ttyUSB1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count(second) == 1; }, kJobsMs));
    EXPECT_EQ(finished[second], err::kPortIo);
    EXPECT_EQ(row(second).state, RowState::failed) << "the row stays to tell what happened";
    EXPECT_EQ(row(first).state, RowState::passed);
}

// Ports the user names in the window: typed in the field or read from a site's list.
TEST_F(StationWindow, APortTypedOrFromASitesListGetsARowAndABadOneIsSaid) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    const std::string list = dir.write("site.txt", startSim("listed") + "\n");
    // Answers in place of a file dialog. The path is captured by value, so the function stays
    // usable after the setup has been moved into the window.
    setup.pickPortList = [list] { return list; };
    open(std::move(setup));
    const std::string typed = startSim("typed");
    auto* field = window->findChild<QLineEdit*>("edtPort");
    field->setText(QString::fromStdString(typed));
    window->findChild<QPushButton*>("btnAddPort")->click();
    EXPECT_TRUE(field->text().isEmpty());
    window->findChild<QPushButton*>("btnPortList")->click();
    ASSERT_EQ(window->station().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !row(typed).looking && !row(dir.path("listed")).looking; }, kJobsMs));
    EXPECT_EQ(row(typed).versionBefore, "1.16");
    EXPECT_EQ(row(dir.path("listed")).versionBefore, "1.16");

    // A host and port without a scheme is refused with one message that offers the full form. The
    // typed text stays in the field and the station keeps its two rows, whereas an accepted port
    // empties the field.
    field->setText("10.0.0.7:4001");
    window->findChild<QPushButton*>("btnAddPort")->click();
    ASSERT_EQ(answerer->seen.size(), 1u);
    EXPECT_TRUE(answerer->seen[0].text.contains("did you mean socket://10.0.0.7:4001"))
        << answerer->seen[0].text.toStdString();
    EXPECT_EQ(field->text(), "10.0.0.7:4001") << "kept for mending";
    EXPECT_EQ(window->station().size(), 2u);
}

TEST_F(StationWindow, TheMainWindowsStationItemOpensOneStation) {
    MainWindowSetup setup;
    setup.internalMode = [] { return false; };
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    TfrmMain main(std::move(setup));
    main.show();
    auto* item = main.findChild<QAction*>("menStation");
    ASSERT_NE(item, nullptr);
    // Triggered twice on purpose: the second time must reuse the open station, so exactly one
    // child window is found below.
    item->trigger();
    item->trigger();
    const auto stations = main.findChildren<TfrmStation*>();
    ASSERT_EQ(stations.size(), 1);
    EXPECT_TRUE(stations[0]->isVisible());
    EXPECT_TRUE(main.isVisible()) << "the main window stays as it is";
}

TEST_F(StationWindow, ClosingTheMainWindowAsksTheStationFirstAndCancelsItsJobs) {
    const PortListRoots roots{dir.path("sys/class/tty"), dir.path("dev")};
    const fs::path device = dir.path("sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    fs::create_directories(device);
    fs::create_directories(fs::path(roots.sysClassTty) / "ttyUSB0");
    fs::create_directories(roots.dev);
    fs::create_directory_symlink(device, fs::path(roots.sysClassTty) / "ttyUSB0" / "device");
    const std::string port = (fs::path(roots.dev) / "ttyUSB0").string();
    // The port is in the tree before the main window exists, so the station has its row as soon as
    // it opens. The 9600 baud pace leaves time to close the windows in the middle of the job.
    fs::create_symlink(startSim("paced", {"--baud", "9600"}), port);
    MainWindowSetup setup;
    setup.internalMode = [] { return false; };
    setup.portRoots = roots;
    TfrmMain main(std::move(setup));
    main.show();
    main.findChild<QAction*>("menStation")->trigger();
    auto* station = main.findChild<TfrmStation*>("frmStation");
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(station->station().size(), 1u);
    answerer->press(caption::kYes);
    station->findChild<QPushButton*>("btnUpdateAll")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station->station().row(0).progress >= 1; }, kJobsMs));

    // No must leave the job untouched too, which is why the row is still expected to be writing.
    answerer->press(caption::kNo);
    main.close();
    EXPECT_TRUE(main.isVisible()) << "No keeps everything open";
    EXPECT_TRUE(station->isVisible());
    EXPECT_EQ(station->station().row(0).state, RowState::writing);

    // Yes: the job is cancelled and both windows close once it has ended (and been logged).
    answerer->press(caption::kYes);
    main.close();
    EXPECT_TRUE(station->isVisible()) << "the station waits for its job's end";
    // close() is not called again: the windows must go by themselves when the job has ended. The
    // exit code is read afterwards, so closing hides the station without deleting it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !station->isVisible() && !main.isVisible(); }, kJobsMs));
    EXPECT_EQ(station->station().row(0).exitCode, err::kCancelled);
}

TEST_F(StationWindow, ATerminatingSignalCancelsLogsEveryJobAndThenCloses) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    setup.options.ports = {startSim("paced", {"--baud", "9600"}), startSim("quick")};
    setup.options.autoUpdate = true;
    setup.options.logPath = dir.path("station.csv");
    open(std::move(setup));
    SignalWatch watch;
    QObject::connect(&watch, &SignalWatch::endRequested, window.get(), &TfrmStation::endOnSignal);
    // The signal must arrive while a job is running, so the test waits for the slow logger's first
    // progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(dir.path("paced")).progress >= 1; }, kJobsMs));

    ::raise(SIGTERM);  // caught: the program goes on until the jobs have ended
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kJobsMs));
    EXPECT_EQ(row(dir.path("paced")).exitCode, err::kCancelled);
    EXPECT_TRUE(answerer->seen.empty()) << "no question for a signal";
    // Read only after the window has gone, so the cancelled job must be in the log by the time the
    // window closes.
    const std::string log = testing_support::readFile(dir.path("station.csv"));
    EXPECT_NE(log.find("," + dir.path("paced") + ","), std::string::npos) << log;
    EXPECT_NE(log.find(",20,"), std::string::npos) << log;
}

TEST_F(StationWindow, LongTimeLeftTextsWrapAndTheRowButtonsStayWhereItFits) {
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    setup.options.ports = {"/dev/ttyUSB90", "/dev/ttyUSB91"};  // rows, not plugged in
    open(std::move(setup));
    const auto labels = window->findChildren<QLabel*>("timeLeft");
    ASSERT_EQ(labels.size(), 2);
    // Texts longer than the rows show on opening are set by hand; processEvents() then lets the
    // layout react before anything is measured.
    labels[0]->setText("waiting for the logger to restart, 0:06 left");
    labels[1]->setText("Repeat 1 after a communication error, 0:42 left");
    QApplication::processEvents();

    // A 1280-pixel screen holds the smallest station at this scaling, frame included.
    const qreal scale = window->devicePixelRatioF();
    // Takes the larger of the minimum set on the window and the one its layout asks for.
    const int smallest = std::max(window->minimumWidth(), window->minimumSizeHint().width());
    // Widths are in logical pixels, so they are multiplied by the scale; 20 is allowed for the
    // frame. At a scale of 1.5 a width of 833 gives 1279.5 and passes, 834 gives 1281 and fails.
    EXPECT_LE((smallest + 20) * scale, 1280) << "scale " << scale << ", width " << smallest;
    // Where the screen has the room (the offscreen screen is 800 pixels wide), the rows show
    // whole, the wrapped time left beside the buttons.
    if (window->screen()->availableGeometry().width() * scale < 800) return;
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    const int visibleRight = scroll->viewport()->width();
    for (auto* button : window->findChild<QWidget*>("rowsArea")->findChildren<QPushButton*>()) {
        EXPECT_LE(button->geometry().right(), visibleRight) << button->text().toStdString();
        // A button narrower than its size hint would have its caption cut off, even if its right
        // edge is in view.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
}

}  // namespace
}  // namespace vantrel::gui_test
