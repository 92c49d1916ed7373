#pragma once
// The program's main window on Windows: port box, progress bar, Update / File / Cancel / Close,
// the Info menu and the status bar, on the platform's own controls. A thin view of the job
// logic: what a click or a worker notification means is decided in src/ui; this class draws it.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_win32/application_window.hpp"
#include "gui_win32/message_window.hpp"
#include "gui_win32/overview_dialog.hpp"
#include "gui_win32/report_window.hpp"
#include "gui_win32/station_window.hpp"
#include "gui_win32/window_kit.hpp"
#include "ui/job_controller.hpp"
#include "ui/job_view.hpp"
#include "ui/main_controls.hpp"
#include "ui/options.hpp"
#include "ui/port_check.hpp"
#include "ui/port_list.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::win32 {

// Control and menu ids.
enum : int {
    idPort = 101,
    idProgress,
    idUpdate,
    idCancel,
    idClose,
    idFile,
    idReadInfoOnly,
    idStatus,
    idComport,
    idActivity,
    idBevel,
    idAllowOlder,
    idMenuFirmware = 201,
    idMenuFileVersion,
    idMenuExit,
    idMenuStation,
};

// What the window starts from; tests replace what reaches outside the program and answer the
// questions and dialogs that would wait for a person.
struct MainWindowSetup {
    std::vector<std::string> args;  // the program's arguments after its name
    SignaturePolicy signature;      // made from the command line and the key folders at start
    std::function<bool()> internalMode = [] { return isInternalMode(); };
    std::function<std::vector<std::string>()> ports = [] { return getComPorts(); };
    std::function<WorkerEnvironment()> environment = [] { return WorkerEnvironment{}; };
    // The look at a named port before the question (the system's by default).
    std::function<Status(const std::string&)> portCheck = [](const std::string& port) {
        return portProblem(port);
    };
    // Answers a question instead of the confirmation dialog (tests).
    std::function<bool(const std::string&)> answer;
    // Takes a refusal instead of the warning box (tests).
    std::function<void(const std::string&)> warn;
    // Picks a file instead of the file-open dialog (tests); empty for none.
    std::function<std::string()> pickFile;
    // Called with the message box or the overview once it is up (tests close them from there).
    std::function<void(HWND)> modalShown;
    // A job (with its repeats) has ended for good: 0 on success, else its error code.
    std::function<void(int)> jobEnded;
    // The key under HKEY_CURRENT_USER that keeps the port names typed last; empty: none kept.
    std::wstring settingsKey;
};

// The program's own key for what it keeps of the user's.
constexpr const wchar_t* kProgramSettingsKey = L"Software\\Brennet\\vantrel-update-gui";

class TfrmMain : public JobView {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Creates the window and runs FormCreate, then creates the overview, the report window and
    // the message box, in this order. Not shown yet.
    explicit TfrmMain(MainWindowSetup setup = {});
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Shows the window; the report window follows on the first idle turn.
    void show(int showCommand = SW_SHOWNORMAL);
    // One turn of the program's message loop for `msg`.
    void dispatchMessage(MSG& msg);

    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return ::GetDlgItem(hwnd_, id); }
    HWND portEdit() const;
    JobController& controller() { return logic_->controller(); }
    TfrmProtocol& frmProtocol() { return *frmProtocol_; }
    TfrmMessage& frmMessage() { return *frmMessage_; }
    TfrmInfo& frmInfo() { return *frmInfo_; }
    // The station the Station item opened; null before.
    TfrmStation* frmStation() { return frmStation_.get(); }
    bool menuHasFileVersion() const;

    // JobView
    void addReportLine(const std::string& line) override;
    void clearReport() override;
    void setStatus(const std::string& text) override;
    void showInfo(const std::string& text) override;
    void showWarning(const std::string& text) override;
    // Answers at once, from the modal confirmation dialog (or the tests' answer).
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

  private:
    void createComponents();
    void createMenu(bool fileMode);
    void FormCreate();
    void layout();
    void applyFileModeLayout();
    void fillPortList(const std::vector<std::string>& ports);
    std::vector<std::string> listedPorts() const;
    void command(int id);

    void btnProgClick();
    void btnFileClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    void deviceChanged(WPARAM event, LPARAM header);
    void ApplicationEvents1Idle();
    void pumpNotifications();
    void refreshActivity();
    void dpiChanged(UINT dpi, const RECT& suggested);
    std::string chooseFile();
    // File: every file the user picks at once (none when cancelled).
    std::vector<std::string> chooseFiles();
    // A job starts on the port in the box: a typed name is kept for the next start.
    void rememberTypedPort(int code);  // at the end of a run that ended with `code`
    bool enterStartsUpdate() const;
    // Draws what the job logic offers now.
    void drawControls();

    MainWindowSetup setup_;
    std::unique_ptr<MainWindowLogic> logic_;
    // Owns the main window and carries the taskbar's text; goes after it.
    std::unique_ptr<TApplicationWindow> application_;
    HWND hwnd_ = nullptr;
    HMENU MainMenu1 = nullptr;
    HFONT font_ = nullptr;
    FocusMemory focus_;
    HFONT activityFont_ = nullptr;  // the line under the bar
    Scale scale_;
    std::unique_ptr<TfrmInfo> frmInfo_;
    std::unique_ptr<TfrmProtocol> frmProtocol_;
    std::unique_ptr<TfrmMessage> frmMessage_;
    std::unique_ptr<TfrmStation> frmStation_;  // made by the Station item on first use
    OneShotTimers timers_;
    bool fileMode_ = false;
    bool firstIdleDone_ = false;
    bool closing_ = false;
    std::vector<std::string> usbPorts_;     // the port list's ports, first in the box
    std::vector<std::string> recentPorts_;  // typed names, newest first, after them
};

}  // namespace vantrel::win32
