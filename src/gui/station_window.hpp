#pragma once
// The station window: one row per logger, several updated at once. A thin view of the Station
// in src/ui: which ports have rows, when a job starts, what a row says and what is logged are
// decided there; this class draws the rows and passes on clicks and keys.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/options.hpp"
#include "ui/port_list.hpp"
#include "ui/station.hpp"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vantrel {

class PortWatcher;

struct StationWindowSetup {
    StationOptions options;
    ProgramOptions programOptions;  // what every row's jobs start from
    // The file File loads; the main window that opens the station shares its own.
    std::shared_ptr<FirmwareShelf> firmware = std::make_shared<FirmwareShelf>();
    PortListRoots portRoots;
    // What each job's worker runs against, for its port.
    std::function<WorkerEnvironment(const std::string&)> environment = [](const std::string&) {
        return WorkerEnvironment{};
    };
    int settleMs = 1000;  // see StationSetup
    // Whether a given port is there now; see StationSetup (tests and pictures give ports that
    // are not device nodes here).
    std::function<bool(const std::string&)> givenPortPresent = portPresent;
    // Picks the log file instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickLog;
    // Picks the firmware file of File instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickFirmware;
    // Picks the site's port list instead of the file dialog (tests); empty for none.
    std::function<std::string()> pickPortList;
};

class TfrmStation : public QWidget, public StationView {
    Q_OBJECT
  public:
    explicit TfrmStation(StationWindowSetup setup, QWidget* parent = nullptr);
    ~TfrmStation() override;

    Station& station() { return *station_; }
    // A signal ends the program: every job is cancelled and logged, then the window closes.
    void endOnSignal();
    // Whether a close waits for the jobs to end (the window closes by itself then).
    bool closingForJobs() const;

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

  signals:
    // A row's job has ended (tests and the benchmark wait for this).
    void rowFinished(QString port, int code);
    // The station has closed, its jobs ended and logged.
    void closedForGood();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter presses the button that has the focus, as Space does (and Enter in the Win32 station).
    void keyPressEvent(QKeyEvent* event) override;

  private slots:
    void pumpNotifications();

  private:
    // The controls of one row, in the grid's columns.
    struct RowWidgets {
        QLabel* port = nullptr;
        QLabel* loggerClass = nullptr;
        QLabel* version = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* timeLeft = nullptr;
        QLabel* state = nullptr;
        QPushButton* update = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* report = nullptr;
        QLabel* message = nullptr;  // the row's message, below it
    };

    void createControls();
    void createActions(QVBoxLayout& layout);
    void createLogLine(QVBoxLayout& layout);
    void createRowsArea(QVBoxLayout& layout);
    RowWidgets makeRow(const StationRow& row, int line);
    void drawRow(size_t index);
    // The window's own buttons and check boxes, as the station answers them.
    void drawControls();
    void refreshTimes();
    void showReport(size_t index);
    void drawReport(const StationRow& row);
    void placeReport();
    void growForRows();
    void chooseLog();
    void btnFileClick();
    // The port field and its buttons: any port the command line takes, or a site's list.
    void createPortLine(QVBoxLayout* layout);
    void btnAddPortClick();
    void btnPortListClick();
    void showRefusal(const Status& problem);

    StationWindowSetup setup_;
    std::unique_ptr<Station> station_;
    PortWatcher* portWatcher_ = nullptr;
    QPushButton* btnUpdateAll = nullptr;
    QPushButton* btnCancelAll = nullptr;
    QPushButton* btnFile = nullptr;  // file mode: one firmware file for every row
    QCheckBox* chkAuto = nullptr;
    QCheckBox* chkOnlyOutdated = nullptr;
    QLineEdit* edtLog = nullptr;
    QPushButton* btnLog = nullptr;
    QLabel* lblLogProblem = nullptr;
    QLineEdit* edtPort = nullptr;
    QPushButton* btnAddPort = nullptr;
    QPushButton* btnPortList = nullptr;
    QLabel* lblCounters = nullptr;
    QLabel* lblNextFirmware = nullptr;
    QWidget* rowsArea_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QTimer* timesTimer_ = nullptr;
    std::vector<RowWidgets> rows_;
    QPlainTextEdit* reportView_ = nullptr;  // the report lines of one row, on demand
    RowId reportRow_ = 0;                   // the row it shows
    bool pumping_ = false;
};

// The main window's Station item: shows its station, made on first use with the same ports and
// worker environment as the main window.
void openStation(QWidget* owner, const PortListRoots& roots,
                 const std::function<WorkerEnvironment()>& environment,
                 const ProgramOptions& options, std::shared_ptr<FirmwareShelf> firmware);

}  // namespace vantrel
