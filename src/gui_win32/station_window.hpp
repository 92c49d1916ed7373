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
    // Answers a question instead of the confirmation dialog (tests).
    std::function<bool(const std::string&)> answer;
    // Picks the log file instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickLog;
    // Picks the firmware file of File instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickFirmware;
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
    // The text of one list cell as a screen reader gets it.
    std::string cellText(int row, int column) const;

    // StationView
    void rowsChanged() override;
    void rowChanged(size_t index) override;
    void countersChanged() override;
    void logProblemChanged(const std::string& problem) override;
    bool confirm(const std::string& question) override;
    void startTimer(int ms, std::function<void()> fire) override;
    void jobFinished(size_t index, int code) override;
    void closeNow() override;

  private:
    void createControls();
    void layout();
    void command(int id);
    void pumpNotifications();
    void refreshTimes();
    std::optional<size_t> selectedRow() const;
    void selectionChanged();
    void showReport();
    void chooseLog();
    void btnFileClick();
    LRESULT customDraw(NMLVCUSTOMDRAW& draw);

    StationWindowSetup setup_;
    std::unique_ptr<Station> station_;
    HWND hwnd_ = nullptr;
    HWND report_ = nullptr;  // the report lines of one row, on demand
    HFONT font_ = nullptr;
    Scale scale_;
    OneShotTimers timers_;
    bool pumping_ = false;
    bool closing_ = false;
    bool ownsLoop_ = false;  // the program's only window: closing it ends the program
    bool closeOwner_ = false;
};

}  // namespace vantrel::win32
