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
#include <QTimer>
#include <cstdio>
#include <memory>

#include "gui/info_dialog.hpp"
#include "gui/main_window.hpp"
#include "gui/message_window.hpp"
#include "gui/protocol_window.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/simulated_port.hpp"

namespace {

using namespace vantrel;

constexpr int kAnswerPollMs = 10;
constexpr int kJobProgressShot = 40;  // the "during a job" picture, at this percentage

class Shots {
  public:
    explicit Shots(QString dir) : dir_(std::move(dir)) {}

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WorkerClass = &workerOf<TVantrelCommThread>;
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
    setup.portLook = [](const std::string&) { return std::string(); };
    setup.portRoots = {"/nonexistent/sys/class/tty", "/nonexistent/dev"};
    setup.environment = [logger] {
        return sim::inProcessEnvironment(logger, std::make_shared<VirtualClock>());
    };
    TfrmMain window(std::move(setup));
    window.findChild<QComboBox*>("cbxPort")->setEditText("/dev/ttyUSB0");
    window.show();
    QApplication::processEvents();
    shots.save(window, "main-idle.png");

    QTimer answerer;
    answerModals(shots, answerer);
    bool jobShot = false;
    QObject::connect(window.findChild<QProgressBar*>("ProgressBar1"), &QProgressBar::valueChanged,
                     [&](int value) {
                         if (jobShot || value < kJobProgressShot || value >= 100) return;
                         jobShot = true;
                         shots.save(window, "main-job.png");
                     });
    QEventLoop jobDone;
    QObject::connect(&window, &TfrmMain::jobEnded, &jobDone, &QEventLoop::quit);
    window.findChild<QPushButton*>("btnProg")->click();
    jobDone.exec();
    shots.save(window, "main-success.png");

    window.frmProtocol()->show();
    QApplication::processEvents();
    shots.save(*window.frmProtocol(), "report.png");

    window.findChild<QAction*>("menInfoFirmware")->trigger();
    window.close();
    TCommThread::waitForWorkers(10000);
    return shots.ok() ? 0 : 1;
}
