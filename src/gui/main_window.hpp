#pragma once
// The program's main window: port box, progress bar, Update / File / Cancel / Close, the Info
// menu and the status bar. A thin view of the job logic: what a click or a worker notification
// means is JobController's business; this class draws it.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/job_controller.hpp"
#include "ui/job_view.hpp"
#include "ui/main_controls.hpp"
#include "ui/options.hpp"
#include "ui/port_check.hpp"
#include "ui/port_list.hpp"
#include "ui/window_rules.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace vantrel {

class PortWatcher;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

// What the window starts from; tests replace what reaches outside the program.
struct MainWindowSetup {
    std::vector<std::string> args;  // the program's arguments after its name
    SignaturePolicy signature;      // made from the command line and the key folders at start
    std::function<bool()> internalMode = [] { return isInternalMode(); };
    PortListRoots portRoots;
    // What each job's worker runs against (the real serial port and clock by default).
    std::function<WorkerEnvironment()> environment = [] { return WorkerEnvironment{}; };
    // The look at a named port before the question (the system's by default).
    std::function<Status(const std::string&)> portCheck = [](const std::string& port) {
        return portProblem(port);
    };
    // The settings file (INI) that keeps the port names typed last; empty: none are kept.
    std::string settingsFile;
};

// The program's own settings file: the user's, for organisation "Brennet" and this program.
std::string programSettingsFile();

class TfrmMain : public QMainWindow, public JobView {
    Q_OBJECT
  public:
    // Builds the window and runs FormCreate, then creates the overview, the report window and
    // the message box, in this order.
    explicit TfrmMain(MainWindowSetup setup = {});
    // Closes the notification queue first: a worker that is still running posts into nothing.
    ~TfrmMain() override;

    JobController& controller() { return logic_->controller(); }
    TfrmProtocol* frmProtocol() const { return frmProtocol_; }
    TfrmMessage* frmMessage() const { return frmMessage_; }
    TfrmInfo* frmInfo() const { return frmInfo_; }

    // A signal ends the program: the jobs (the station's too) are cancelled, without a
    // question, and the window closes once the station has logged each of its jobs.
    void endOnSignal();

    // JobView
    void addReportLine(const std::string& line) override;
    void clearReport() override;
    void setStatus(const std::string& text) override;
    // Over the main window when the message box exists, else a plain box centred on the screen.
    void showInfo(const std::string& text) override;
    void showWarning(const std::string& text) override;
    // Answers at once, from the modal confirmation dialog.
    void ask(const std::string& question, std::function<void(bool)> answer) override;
    void setProgress(int percent) override;
    void setTitle(const std::string& title) override;
    void beep() override;
    void setJobState(bool running) override;
    void startTimer(int ms, std::function<void()> fire) override;
    std::string portText() const override;
    bool readInfoOnlyTicked() const override;
    bool allowOlderTicked() const override;
    void jobFinished(int code) override;
    void notifying(const Notification& n) override;

  signals:
    // A job (with its repeats) has ended for good: 0 on success, else its error code.
    void jobEnded(int code);

  protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private slots:
    // Called through the event loop whenever a worker has posted something.
    void pumpNotifications();

  private:
    void createComponents();
    void createMenu();
    void FormCreate();
    void applyFileModeLayout();
    void createSecondaryWindows();
    void fillPortList(const std::vector<std::string>& ports);
    std::vector<std::string> listedPorts() const;
    // A job starts on the port in the box: a typed name is kept for the next start.
    void rememberTypedPort(int code);  // at the end of a run that ended with `code`

    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void btnCloseClick();
    void menFileExitClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    void portsChanged();
    void ApplicationEvents1Idle();
    // Moves the report window back below this window if it is elsewhere.
    void keepReportDocked();
    // The file the user picks in OpenDialog1, or empty when cancelled.
    std::string chooseFile();
    // File: every file the user picks at once (none when cancelled).
    std::vector<std::string> chooseFiles();
    void setWaitCursor(bool on);
    // Draws what the job logic offers now.
    void drawControls();
    // The repeats, the wait and the time left of the running job, below the bar.
    void refreshActivity();

    MainWindowSetup setup_;
    std::unique_ptr<MainWindowLogic> logic_;

    QWidget* Panel1 = nullptr;
    QWidget* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbxPort = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnProg = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnFile = nullptr;
    QCheckBox* chkReadInfoOnly = nullptr;
    QCheckBox* chkAllowOlder = nullptr;
    QLabel* lblActivity = nullptr;
    QTimer* activityTimer_ = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusText_ = nullptr;
    QMenu* menInfo = nullptr;
    QAction* menInfoFirmware = nullptr;
    QAction* menInfoFile = nullptr;
    QAction* N1 = nullptr;
    QAction* menFileExit = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    PortWatcher* portWatcher_ = nullptr;

    TfrmInfo* frmInfo_ = nullptr;
    TfrmProtocol* frmProtocol_ = nullptr;
    TfrmMessage* frmMessage_ = nullptr;

    bool firstShowDone_ = false;
    bool endingOnSignal_ = false;
    bool waitCursor_ = false;
    std::vector<std::string> usbPorts_;     // the port list's ports, first in the box
    std::vector<std::string> recentPorts_;  // typed names, newest first, after them
};

}  // namespace vantrel
