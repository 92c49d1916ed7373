#pragma once
// A station: several loggers updated side by side, one row per port, for a production line or
// a service bench. It owns one job logic per port, each with its own job state, follows the
// ports as they are plugged and unplugged, starts jobs on its own when asked to, counts the
// results and logs every finished job. The station windows only draw its rows and pass on the
// user's clicks.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/update_offer.hpp"
#include "link/comm_thread.hpp"
#include "ui/firmware_shelf.hpp"
#include "ui/job_outcome.hpp"
#include "ui/options.hpp"
#include "ui/port_list.hpp"
#include "ui/station_log.hpp"

namespace vantrel {

// What a row's logger is going through, in the words and the colour the row shows it in.
enum class RowState { waiting, identifying, writing, formatting, passed, failed, cancelled };
const char* rowStateText(RowState state);
// The colour beside the words (never alone): red, green and blue in that order of 0xRRGGBB.
uint32_t rowStateColour(RowState state);

// A row's identity for as long as the row lives: a window that shows one row (its report) holds
// on to the row by this, never by its port's name (ttyUSB1 is part of ttyUSB10).
using RowId = uint64_t;

struct StationRow {
    RowId id = 0;
    std::string port;
    bool given = false;               // named on the command line: the row stays when the port goes
    bool plugged = false;             // the port is present (a given port counts as present)
    bool inRun = false;               // a job (or its automatic repeat) is on its way
    bool passedWhilePlugged = false;  // not updated again by itself until unplugged
    RowState state = RowState::waiting;
    std::string loggerClass, versionBefore, versionAfter;
    // What a look at the logger's identity found: "update available", "up to date", ...; empty
    // before the look, or when the logger could not be read or waits in its bootloader.
    std::optional<Offer> offer;
    bool looking = false;  // the job on its way only reads the identity
    int progress = 0;
    std::string message;  // the final message of the last job, with the port's reason
    std::optional<int> exitCode;
    std::vector<std::string> report;  // the report lines of the last job
    // What the last job wrote: "built-in images", or the file with its signature's verdict.
    std::string firmware;
    std::string signedAs;  // a signed file's signedFirmwareText; empty for any other
};

struct StationCounters {
    int passed = 0;
    int failed = 0;  // every job that ended without passing, cancelled ones included
    int running = 0;
};

// "1.16 \u2192 1.24" after a pass, "1.16 \u2192" while the job runs, "1.16" after a failure;
// empty before the logger answered.
std::string versionColumn(const StationRow& row);
// The state column: after a look that found the logger in its application, what an update
// would do for it ("up to date", "update available"); else the state's words.
std::string stateColumn(const StationRow& row);
// The row in one line, for screen readers: "ttyUSB0, Vantrel, 1.16 \u2192 1.24, passed".
std::string rowSummary(const StationRow& row);
// "Passed: 3   Failed: 1   Running: 2"
std::string countersText(const StationCounters& counters);
// The caption of a row's report window: "Report \u2013 ttyUSB0".
std::string reportCaption(const StationRow& row);
// "Next job: built-in images", "Next job: \"a.fw\" (SHA-256 1a2b3c4d)".
std::string nextFirmwareText(const std::vector<SharedFirmware>& files);
// Whether the station offers its File button: one firmware file for every row, in the file mode
// that lets the user choose one.
bool stationOffersFile(const ProgramOptions& options);

// What the station window offers as a whole now; the windows draw it and decide nothing.
struct StationControls {
    bool updateAll = false;  // a click would start some row (or one whose look is on its way)
    bool cancelAll = false;  // some job runs
    bool fileShown = false;  // the file mode that lets the user choose one file for every row
    bool file = false;       // no job runs: the running workers read the loaded file
    bool autoUpdate = false;
    bool onlyOutdated = false;
    // What the next job started writes: "Next job: built-in images", or the file's name and the
    // start of its SHA-256.
    std::string nextFirmware;
};

// What one row offers now.
struct RowControls {
    bool update = false;  // the logger is plugged in and no job runs on the row
    bool cancel = false;  // a job (or a look at the logger) is on its way
    bool report = false;  // the row has report lines to show
    // The words shown with the row (below it, or below the list for the selected row): what its
    // last job or look ended with, unless the columns say it all already (a pass); empty: none.
    std::string message;
};

// What File did with the chosen file: rows started, or the reason the file cannot be used,
// for the window to show; both empty when nothing was chosen or nothing could start.
struct FileOutcome {
    bool started = false;
    std::string refusal;
};

// What the station needs of a window. Every call comes on the window's thread.
class StationView {
  public:
    virtual ~StationView() = default;
    // Rows came or went: draw the list again.
    virtual void rowsChanged() = 0;
    virtual void rowChanged(size_t index) = 0;
    virtual void countersChanged() = 0;
    // A row's job has ended for good with `code` (after its row and the counters were updated).
    virtual void jobFinished(size_t index, int code) {
        (void)index;
        (void)code;
    }
    // The log's problem (empty: none any more).
    virtual void logProblemChanged(const std::string& problem) = 0;
    // A Yes/No question (title "Confirm"). The window calls `answer` once, true for Yes: inside
    // this call (a modal box) or later, after other clicks and notifications.
    virtual void ask(const std::string& question, std::function<void(bool yes)> answer) = 0;
    // Runs `fire` once on the window's thread after `ms` milliseconds; never blocks.
    virtual void startTimer(int ms, std::function<void()> fire) = 0;
    // The station was told to close and every job it had has ended and been logged: the window
    // closes now (closeRequested() then says yes).
    virtual void closeNow() {}
};

struct StationSetup {
    std::vector<std::string> givenPorts;  // --port, in the order given
    bool autoUpdate = false;              // --auto
    std::string logPath;                  // --log
    bool onlyOutdated = false;            // --only-outdated: Update all leaves up-to-date rows
    bool logLooks = false;                // --inventory: the log gets a row for every look
    ProgramOptions options;               // what every row's jobs start from
    // The file the station's File loaded, shared with the main window that opened the station.
    std::shared_ptr<FirmwareShelf> firmware = std::make_shared<FirmwareShelf>();
    // What each job's worker runs against, for its port (the real port and clock by default).
    std::function<WorkerEnvironment(const std::string& port)> environment = [](const std::string&) {
        return WorkerEnvironment{};
    };
    // Called on a worker's thread when notifications wait for pump(); must not block. Called
    // once until the next pump(), however many arrive.
    std::function<void()> wakeup;
    // An automatically started job waits this long after its port appeared: the logger that
    // was just plugged in starts its application first.
    int settleMs = 1000;
    // Whether a given port is there now (its device node, its COM port; a network port always
    // is): a given row follows its port's presence as a USB row does.
    std::function<bool(const std::string& port)> givenPortPresent = portPresent;

    // The setup the command line's station options ask for; `wakeup` is the window's to set.
    static StationSetup from(const StationOptions& options, const ProgramOptions& programOptions,
                             std::function<WorkerEnvironment(const std::string&)> environment,
                             int settleMs) {
        StationSetup setup;
        setup.options = programOptions;
        setup.options.settings.allowOlder = options.allowOlder;
        setup.givenPorts = options.ports;
        setup.autoUpdate = options.autoUpdate;
        setup.logPath = options.logPath;
        setup.onlyOutdated = options.onlyOutdated;
        setup.logLooks = options.logLooks;
        setup.environment = std::move(environment);
        setup.settleMs = settleMs;
        return setup;
    }
};

class Station {
  public:
    // Nothing is shown and nothing starts before open().
    Station(StationView& view, StationSetup setup);
    // Tells every running job to stop; their workers close their ports on their way out.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The station opens with the given ports and the USB serial ports present now; with
    // automatic updates on, the given ports count as just plugged in and start at once.
    void open(const std::vector<std::string>& presentPorts);

    size_t size() const;
    const StationRow& row(size_t index) const;
    std::optional<size_t> find(const std::string& port) const;
    // The row with this id, while it has one.
    std::optional<size_t> findRow(RowId id) const;
    const StationCounters& counters() const { return counters_; }
    StationControls controls() const;
    RowControls controls(size_t index) const;
    // What the running job of a row waits for and the time left ("0:42 left"); empty when idle.
    std::string activityText(size_t index) const;

    // The USB serial ports present now (the port list's rules); the given ports are looked at
    // again too. Arrivals get a row and, with automatic updates on, a job. A departed port's
    // row goes unless it is given, its job still runs or its last job did not pass (the logger
    // may be left half-written). The window calls this on every port change and once a second.
    void portsPresent(const std::vector<std::string>& ports);

    // A port the user names in the station (any name --port takes), or the ports of a site's
    // port list (one a line, as --ports-from reads it): each gets a row as a --port port has,
    // and is looked at (or, with automatic updates on, started) as when the station opened.
    // All or none: the reason, in the command line's words, when a name cannot be used (a
    // program option, a network name of a bad form, a server without its kind that names no
    // file here, a port that has a row already), shown escaped, with the code the command line
    // would end with for it.
    Status addPort(const std::string& typed);
    Status addPortsFromFile(const std::string& path);

    bool autoUpdate() const { return autoUpdate_; }
    void setAutoUpdate(bool on) { autoUpdate_ = on; }
    // "Only loggers that need it": jobs leave a logger whose firmware is not older alone, and
    // Update all passes over rows a look found up to date.
    bool onlyOutdated() const { return onlyOutdated_; }
    void setOnlyOutdated(bool on) { onlyOutdated_ = on; }

    const std::string& logPath() const { return log_.path(); }
    void setLogPath(const std::string& path);
    const std::string& logProblem() const { return log_.problem(); }

    // One question for all, then, once it is answered Yes, a job on every present row that is
    // idle and has not passed yet. True when some job started at once. While a question of the
    // station is open, Update all, Update and Close ask nothing more.
    bool updateAllClicked();
    // File mode: the file the user chose for File (checked whole; empty: none) as the only
    // firmware of every such row, and a job on each of them without a question. With several
    // files, each row's jobs choose among them. Not started, with the reason, when a file cannot
    // be used.
    FileOutcome fileChosen(const std::string& path);
    FileOutcome fileChosen(const std::vector<std::string>& paths);
    void cancelAllClicked();
    // One row that is plugged in: asks the question that applies, then starts it (also a passed
    // one).
    bool updateClicked(size_t index);
    void cancelClicked(size_t index);
    bool jobsRunning() const { return counters_.running > 0; }
    // The user closes the station: asks once while jobs run; on Yes every job is told to stop
    // (each worker closes its port when it does) and the window is told to close (closeNow())
    // once the last of them has ended and has its row in the log. True when the station may
    // close now.
    bool closeRequested();
    // The same without the question (a signal to end the program): no job starts any more, the
    // running ones are cancelled, and closeNow() follows when the last has ended.
    void stopForClose();
    bool closing() const { return closing_; }

    // Handles the notifications that arrived, at most `limit` per row; true when some are left.
    bool pump(int limit);

  private:
    class PortJob;

    // Update all after its Yes: what is wanted then.
    bool updateAll();
    // `answer` for a window that may call it after this station is gone: then it does nothing.
    template <class Answer>
    auto whileAlive(Answer answer) {
        return [alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)](bool yes) {
            if (alive.lock()) answer(yes);
        };
    }

    // The USB ports with the given ports that are there now.
    std::vector<std::string> withGivenPorts(std::vector<std::string> ports) const;
    Status addGivenPorts(const std::vector<std::string>& ports);
    // Why `port` cannot get a row (with `earlier`, the others added with it); success when it
    // can.
    Status givenPortProblem(const std::string& port, const std::vector<std::string>& earlier) const;
    void portArrived(const std::string& port);
    void portDeparted(const std::string& port);
    PortJob& addPortJob(const std::string& port, bool given);
    void logRefusedFile(const std::string& firmware, const std::string& reason);
    Result<SharedFirmware> loadFileForAll(const std::string& path);
    // Starts the port's job unless one runs; `firmware`: -1 built-in images, 0 the file.
    bool start(PortJob& portJob, int32_t firmware);
    // The files a job of `firmware` chooses from: the shelf's for 0, none for the built-in
    // images.
    std::vector<SharedFirmware> filesOf(int32_t firmware) const;
    // Starts it after the settle time, if it is still wanted then.
    void startSoon(PortJob& portJob);
    // Reads the logger's identity only (nothing else is sent), after the settle time when `soon`.
    void look(PortJob& portJob);
    // What a row gets when the station opens or the user adds its port: a look, or with
    // automatic updates on, a given port that is there starts at once.
    void firstLook(PortJob& portJob);
    void lookSoon(PortJob& portJob);
    void lookFinished(PortJob& portJob, const JobOutcome& outcome);
    void log(const PortJob& portJob, int code, const std::string& result, const std::string& after);
    // Whether Update all starts the row: present, idle, not passed, and needing it when asked.
    void sayWhyAbsent(PortJob& portJob, bool logIt);
    void logAbsentGivenPorts();
    std::string updateAllCount() const;
    bool wanted(const PortJob& portJob) const;
    // Starts every wanted row (and those whose look is on its way, after it); true when any.
    bool startWanted();
    bool startable(const PortJob& portJob) const;
    void finished(PortJob& portJob, const JobOutcome& outcome);
    void changed(const PortJob& portJob);
    std::optional<size_t> indexOf(const PortJob& portJob) const;
    void recount();

    StationView& view_;
    StationSetup setup_;
    bool autoUpdate_;
    bool onlyOutdated_;
    StationLog log_;
    std::vector<std::unique_ptr<PortJob>> portJobs_;
    std::vector<std::string> present_;
    StationCounters counters_;
    RowId lastRowId_ = 0;
    int32_t firmware_ = -1;  // what Update all chose last: the built-in images or the file
    bool closing_ = false;   // told to close: waits for its jobs' ends, starts none
    bool asking_ = false;    // a question of the station waits for its answer
    // Set by a wake-up, cleared by pump(): one wake-up per batch of notifications.
    std::shared_ptr<std::atomic<bool>> pending_;
    std::shared_ptr<bool> alive_;  // timers of a station that is gone do nothing
};

}  // namespace vantrel
