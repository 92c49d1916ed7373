// vantrel-gui-screenshots OUT_DIR: pictures of every window for the documentation, taken while
// the main window updates the simulated logger in-process (run it on the offscreen platform).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "gui/info_dialog.hpp"
#include "gui/main_window.hpp"
#include "gui/message_window.hpp"
#include "gui/protocol_window.hpp"
#include "gui/station_window.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/simulated_port.hpp"

namespace {

using namespace vantrel;

constexpr int kAnswerPollMs = 10;
// The first progress value from 40 up to 99 triggers the picture, so a bar that goes 38, 41, 42 is
// taken at 41.
constexpr int kJobProgressShot = 40;  // the "during a job" picture, at this percentage

// A failed save is remembered and the run goes on, so one unwritable file doesn't cost the other
// pictures; main turns the flag into the exit code.
class Shots {
  public:
    explicit Shots(QString dir) : dir_(std::move(dir)) {}

    // The widget is rendered into a pixmap, not copied from a screen. The extension in name
    // selects the image format.
    void save(QWidget& widget, const char* name) {
        const QString path = dir_ + "/" + name;
        if (widget.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "vantrel-gui-screenshots: cannot write %s\n", qPrintable(path));
            ok_ = false;
        }
    }
    bool ok() const { return ok_; }

  private:
    QString dir_;
    bool ok_ = true;
};

// Clicks the first button whose text matches exactly, and does nothing when none does.
void clickButton(QWidget& dialog, const QString& text) {
    for (auto* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
}

// Answers every modal box: Yes to the question, and a picture of the message box and of the
// overview before they are closed.
void answerModals(Shots& shots, QTimer& timer) {
    timer.setInterval(kAnswerPollMs);
    // A modal box runs its own event loop while the code that opened it waits, so the answer has
    // to come from a timer firing inside that loop. The lambda keeps a reference to shots, which
    // must outlive the timer.
    QObject::connect(&timer, &QTimer::timeout, [&shots] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            clickButton(*message, "Yes");
        } else if (auto* box = dynamic_cast<TfrmMessage*>(modal)) {
            shots.save(*box, "message-box.png");
            box->Button1->click();
        } else if (auto* info = dynamic_cast<TfrmInfo*>(modal)) {
            shots.save(*info, "overview.png");
            info->Button1->click();
        }
    });
    timer.start();
}

// The station with loggers that passed, one that failed and one held in the middle of its update.
void stationShots(Shots& shots) {
    constexpr int kHeldLine = 200;  // of about 500: the running row stands near 40 %
    std::map<std::string, std::shared_ptr<sim::SimulatedLogger>> loggers;
    for (const char* port : {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB3"})
        loggers[port] = std::make_shared<sim::SimulatedLogger>(sim::LoggerConfig{});
    sim::LoggerConfig faulty;
    faulty.faults = {sim::parseFaultRule("bad-check:read-info:1:0")};
    loggers["/dev/ttyUSB2"] = std::make_shared<sim::SimulatedLogger>(faulty);
    // This mutex guards held and release, which the observer of the held logger shares with the
    // event loop below.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false, release = false;
    loggers["/dev/ttyUSB3"]->setObserver([&](const sim::LoggerNote& note) {
        if (!note.event || note.event->exchange != sim::Exchange::data ||
            note.event->occurrence != kHeldLine)
            return;
        std::unique_lock lock(mutex);
        held = true;
        // Waiting gives up the mutex, so heldNow can read held meanwhile. The predicate also
        // covers a release set before the wait begins.
        released.wait(lock, [&] { return release; });
    });

    StationWindowSetup setup;
    // Roots that don't exist keep the machine's real ports out of the picture.
    setup.portRoots = {"/nonexistent/sys/class/tty", "/nonexistent/dev"};
    setup.givenPortPresent = [](const std::string&) { return true; };
    // The map is sorted by name, so the ports are given in the order ttyUSB0 to ttyUSB3.
    for (const auto& [port, logger] : loggers) setup.options.ports.push_back(port);
    // The folder is deleted with this object, so it is declared before the station, which is
    // destroyed first.
    QTemporaryDir logDir;
    setup.options.logPath = logDir.filePath("station.csv").toStdString();
    setup.environment = [&loggers](const std::string& port) {
        return sim::inProcessEnvironment(loggers.at(port), std::make_shared<VirtualClock>());
    };
    TfrmStation station(std::move(setup));
    station.resize(980, 330);
    station.show();
    int finished = 0;
    QObject::connect(&station, &TfrmStation::rowFinished, [&finished] { ++finished; });
    station.findChild<QPushButton*>("btnUpdateAll")->click();
    const auto heldNow = [&] {
        std::lock_guard lock(mutex);
        return held;
    };
    // Three finished rows include the failed one; the fourth must have reached its held line.
    // Setting held posts no event, so it is read again after each round.
    while (finished < 3 || !heldNow())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    shots.save(station, "station.png");
    {
        // Setting release under the mutex keeps the wake-up from falling between the observer's
        // check and its sleep. The function then stays until the fourth row finishes, because the
        // observer uses this function's locals.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    while (finished < 4) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already removed the options it knows, such as -platform, from argc, so only
    // OUT_DIR should be left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-gui-screenshots OUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    Shots shots(dir);

    auto logger = std::make_shared<sim::SimulatedLogger>(sim::LoggerConfig{});
    MainWindowSetup setup;
    setup.internalMode = [] { return false; };
    // The port is the simulated logger's: there is nothing to look at before the question.
    setup.portCheck = [](const std::string&) { return Status::success(); };
    setup.portRoots = {"/nonexistent/sys/class/tty", "/nonexistent/dev"};
    setup.environment = [logger] {
        return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>());
    };
    TfrmMain window(std::move(setup));
    window.findChild<QComboBox*>("cbxPort")->setEditText("/dev/ttyUSB0");
    window.show();
    // Showing a window only queues its events; they are handled here before the picture.
    QApplication::processEvents();
    shots.save(window, "main-idle.png");

    QTimer answerer;
    // The timer must run before the update button is clicked, or the question would stay open. It
    // keeps running through the station's pictures.
    answerModals(shots, answerer);
    bool jobShot = false;
    QObject::connect(window.findChild<QProgressBar*>("ProgressBar1"), &QProgressBar::valueChanged,
                     [&](int value) {
                         if (jobShot || value < kJobProgressShot || value >= 100) return;
                         jobShot = true;
                         shots.save(window, "main-job.png");
                     });
    QEventLoop jobDone;
    // The loop keeps progress signals and the answering timer going until the job ends.
    QObject::connect(&window, &TfrmMain::jobEnded, &jobDone, &QEventLoop::quit);
    window.findChild<QPushButton*>("btnProg")->click();
    jobDone.exec();
    shots.save(window, "main-success.png");

    window.frmProtocol()->show();
    QApplication::processEvents();
    shots.save(*window.frmProtocol(), "report.png");

    // The answering timer takes overview.png and closes this window.
    window.findChild<QAction*>("menInfoFirmware")->trigger();
    window.close();
    // The first job's workers get time to end before the station starts its own.
    TCommThread::waitForWorkers(10000);
    stationShots(shots);
    TCommThread::waitForWorkers(10000);
    return shots.ok() ? 0 : 1;
}
