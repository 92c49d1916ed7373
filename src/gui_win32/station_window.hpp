#pragma once
// The station window on Windows: one list row per logger, several updated at once. A thin view
// of the Station in src/ui: which ports have rows, when a job starts, what a row says and what is
// logged are decided there; this class draws the list and passes on clicks and keys.
// <windows.h> comes before the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_win32/window_kit.hpp"
#include "ui/options.hpp"
#include "ui/port_list.hpp"
#include "ui/station.hpp"

namespace vantrel::win32 {

class StationReport;

// Control ids of the station window.
enum : int {
    idStationUpdateAll = 301,
    idStationCancelAll,
    idStationAuto,
    idStationCounters,
    idStationLogLabel,
    idStationLog,
    idStationChooseLog,
    idStationLogProblem,
    idStationList,
    idStationUpdate,
    idStationCancel,
    idStationReport,
    idStationMessage,
    idStationFile,
    idStationOnlyOutdated,
    idStationPortLabel,
    idStationPort,
    idStationAddPort,
    idStationPortList,
    idStationNextFirmware,
};

// The list's columns, in the order of caption::kStationColumns.
enum StationColumn : int { colPort, colClass, colVersion, colProgress, colTimeLeft, colState };

struct StationWindowSetup {
    StationOptions options;
    ProgramOptions programOptions;  // what every row's jobs start from
    // The file File loads; the main window that opens the station shares its own.
    std::shared_ptr<FirmwareShelf> firmware = std::make_shared<FirmwareShelf>();
    std::function<std::vector<std::string>()> ports = [] { return getComPorts(); };
    // What each job's worker runs against, for its port.
    std::function<WorkerEnvironment(const std::string&)> environment = [](const std::string&) {
        return WorkerEnvironment{};
    };
    int settleMs = 1000;  // see StationSetup
    // Whether a given port is there now; see StationSetup (tests and pictures give ports that
    // are not device nodes here).
    std::function<bool(const std::string&)> givenPortPresent = portPresent;
    // Answers a question instead of the confirmation dialog (tests).
    std::function<bool(const std::string&)> answer;
    // Picks the log file instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickLog;
    // Picks the firmware file of File instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickFirmware;
    // Picks the site's port list instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickPortList;
    // Shows why a port was refused instead of the message box (tests).
    std::function<void(const std::string&)> showRefusal;
    // A row's job has ended: its port and code (tests).
    std::function<void(const std::string&, int)> jobEnded;
};

class TfrmStation : public StationView {
  public:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // `owner`: the main window when opened from its menu; null as the program's only window.
    explicit TfrmStation(StationWindowSetup setup, HWND owner = nullptr);
    ~TfrmStation() override;
    TfrmStation(const TfrmStation&) = delete;
    TfrmStation& operator=(const TfrmStation&) = delete;

    void show(int showCommand = SW_SHOWNORMAL);
    void dispatchMessage(MSG& msg);
    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return ::GetDlgItem(hwnd_, id); }
    Station& station() { return *station_; }
    // The owner asked to close while the station waits for its jobs' ends: the owner is told
    // to close again once the station has closed.
    void closeOwnerAfterJobs() { closeOwner_ = station_ && station_->closing(); }
    // The report window of a row, once one was shown.
    const StationReport* report() const { return report_.get(); }
    // The text of one list cell as a screen reader gets it.
    std::string cellText(int row, int column) const;

    // StationView
    void rowsChanged() override;
    void rowChanged(size_t index) override;
    void countersChanged() override;
    void logProblemChanged(const std::string& problem) override;
    // Answers at once, from the modal confirmation dialog.
    void ask(const std::string& question, std::function<void(bool)> answer) override;
    void startTimer(int ms, std::function<void()> fire) override;
    void jobFinished(size_t index, int code) override;
    void closeNow() override;

  private:
    void createControls();
    HWND addControl(int id, const wchar_t* className, const std::string& text, DWORD style);
    void createActions();
    void createLogLine();
    void createList();
    void insertRow(size_t index);
    // The window's own buttons and check boxes, as the station answers them.
    void drawControls();
    void enable(int id, bool on);
    void check(int id, bool on);
    void layout();
    // A check box as wide as its caption in the window's font, the box itself included.
    int checkBoxWidth(int id, const char* caption) const;
    void command(int id);
    void pumpNotifications();
    void refreshTimes();
    std::optional<size_t> selectedRow() const;
    void selectionChanged();
    void showReport();
    void chooseLog();
    void btnFileClick();
    // The port field and its buttons: any port the command line takes, or a site's list.
    void createPortLine();
    void btnAddPortClick();
    void btnPortListClick();
    void showRefusal(const Status& problem);
    LRESULT customDraw(NMLVCUSTOMDRAW& draw);

    StationWindowSetup setup_;
    std::unique_ptr<Station> station_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<StationReport> report_;  // the report lines of one row, on demand
    HFONT font_ = nullptr;
    FocusMemory focus_;
    Scale scale_;
    OneShotTimers timers_;
    bool pumping_ = false;
    bool closing_ = false;
    bool ownsLoop_ = false;  // the program's only window: closing it ends the program
    bool closeOwner_ = false;
};

}  // namespace vantrel::win32
