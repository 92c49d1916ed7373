#pragma once
// The main window's decisions, written once for every front end: starting and ending a
// job, the confirmation questions, preparing the firmware selection, and turning each
// worker notification into report lines, status text, progress, title, beep and message,
// including the automatic repeats and when they give up.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_thread.hpp"
#include "link/notifications.hpp"
#include "link/status.hpp"
#include "procedure/logger_steps.hpp"
#include "ui/firmware_shelf.hpp"
#include "ui/job_activity.hpp"
#include "ui/job_outcome.hpp"
#include "ui/job_view.hpp"
#include "ui/network_patience.hpp"
#include "ui/options.hpp"
#include "ui/texts.hpp"

namespace vantrel {

constexpr int kLinkFailureRepeatDelayMs = 1500;
// The automatic repeats after which a job gives up, in every front end (the command line's
// --max-repeats changes it).
constexpr int kDefaultMaxRepeats = 10;

// Why a port cannot be used, from a look that does not open it; empty when it can.
using PortCheck = std::function<Status(const std::string& port)>;

// The question Update asks before a job, or nullptr when it asks none (file jobs never ask).
const char* updateQuestion(const ProgramOptions& options);

// What a controller's jobs do beyond the program's settings: only read the identity (a look at
// a logger before it is touched), or update a logger only when its firmware is older.
struct JobScope {
    bool identityOnly = false;
    bool onlyOutdated = false;
};

// The ending of a job that chose not to write (codes 48, 72 and 73), with the platform its
// bootloader reported, the versions of the chosen image and of the application the logger runs,
// and `source` naming where the images came from; nothing for another code or where the
// platform is not known (a logger found up to date before it was switched).
std::optional<std::string> notWrittenText(int code, const OutcomeNotes& notes,
                                          const std::string& imageVersion,
                                          const std::string& source);

class JobController {
  public:
    // `environment` makes what each worker runs against (real port and clock by default).
    explicit JobController(
        JobView& view,
        std::function<WorkerEnvironment()> environment = [] { return WorkerEnvironment{}; });
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // The options the next jobs start from (the defaults until set); each job takes its own copy
    // of the settings when it starts.
    void setOptions(const ProgramOptions& options) { options_ = options; }
    const ProgramOptions& options() const { return options_; }
    // Where File puts the file it loaded; a station opened from the window shares it.
    const std::shared_ptr<FirmwareShelf>& firmwareShelf() const { return shelf_; }

    // The queue the workers post into. The view calls pump() on its own thread whenever
    // the queue's wake-up says something arrived (or simply now and then).
    std::shared_ptr<NotificationQueue> notifications() const { return queue_; }
    // Handles what has arrived, at most `limit` notifications (a window keeps its turns short
    // and comes back for the rest); returns how many it handled.
    int pump(int limit = std::numeric_limits<int>::max());
    void handleNotification(const Notification& n);

    // Update: asks the question that applies, then prepares and starts a job once the answer is
    // Yes (now or later). True if the job started at once.
    bool updateClicked();
    // File: prepares `path` as the only firmware and starts a job, without a question.
    bool fileClicked(const std::string& path);
    // ...or several files, each job choosing among them.
    bool fileClicked(const std::vector<std::string>& paths);
    void cancelClicked();
    // Whether the window may close now: asks while a job runs. A Yes given inside the question
    // says true; one given later calls `closeLater`, and the next closeQuery() says true without
    // asking (once). No question is asked twice while it is open.
    bool closeQuery(std::function<void()> closeLater = {});
    // A question of Update is waiting for its answer.
    bool updateAsked() const { return updateAsked_; }

    // Clears the report, selects the built-in images or loads `path` (checked whole) onto the
    // shelf, takes the port name. False (with a message naming the file, its line and why) when
    // the file cannot be used.
    bool prepareFirmware(const std::string& path);
    // The same with several files, each checked whole (its signature included) before any job:
    // every job chooses among them, newest first. False, with the message, at the first file
    // that cannot be used.
    bool prepareFirmwareFiles(const std::vector<std::string>& paths);
    // The same without loading: the run writes `file` (null: the built-in images), for several
    // jobs sharing one loaded file.
    void prepareJobs(SharedFirmware file);
    // ...or chooses among `files` (none: the built-in images), newest first.
    void prepareJobs(std::vector<SharedFirmware> files);
    // A job of the run: its settings are the options' with the window's "Read info only" and the
    // scope, its file the run's. `cancelRequested` carries a cancel over into the new job (the
    // repeat after a link failure), which also keeps the firmware its job before chose.
    void startJob(TCmd cmd, bool cancelRequested = false);
    void endJob();

    bool jobRunning() const { return FCommThread; }
    void addReport(const std::string& text);
    void setStatus(const std::string& text);
    void showInfo(const std::string& text);

    // Ends the job once this many automatic repeats have run (none: no limit): code 30 after
    // link failures, 44 after programming errors.
    void setMaxRepeats(std::optional<int> limit) { maxRepeats_ = limit; }
    // For the next jobs (a look at the identity is never repeated: its exchange has its attempts).
    void setScope(JobScope scope) { scope_ = scope; }
    // Update and File look at the port first: a port that cannot be used ends there with code
    // 10 and the reason, before any question.
    void setPortCheck(PortCheck look) { portCheck_ = std::move(look); }
    // Where the bar and the title stand for the worker's percentage (itself by default).
    void setProgressModel(std::function<int(int percent)> model) {
        progressModel_ = std::move(model);
    }
    int repeats() const { return repeats_; }
    // What the run last sent that moved the logger (for a run abandoned before its end).
    LoggerStep loggerStep() const { return steps_->last; }
    // What the running (or last) run's notifications have told so far.
    const OutcomeNotes& notes() const { return notes_; }
    // How the last run ended (empty until one has).
    const std::optional<JobOutcome>& lastOutcome() const { return outcome_; }
    // How long a job on a network port reconnects after its link was lost.
    void setNetworkPatience(int seconds) { patience_.setSeconds(seconds); }

    // The context of the current (or last) job.
    const JobContext& job() const { return *job_; }
    // The firmware source the current (or last) job chose.
    int32_t firmwareSelection() const { return job_->firmware; }
    // The file the current (or last) job writes; null for the built-in images.
    SharedFirmware jobFile() const { return job_->chosenFile(); }
    // File version: `file` is the one the overview lists first until the next run.
    void showFile(SharedFirmware file) { overviewFile_ = std::move(file); }
    // The file the overview lists first: the last run's, or the one File version inspected.
    const SharedFirmware& overviewFile() const { return overviewFile_; }

    // The repeats, the wait and the time left of the running job (the one model every front end
    // shows), and what the worker found out about the port.
    JobActivity& activity() { return activity_; }
    std::string activityText(JobActivity::Clock::time_point now) const;
    // Seconds the running job still needs; nothing before its firmware is chosen.
    std::optional<double> secondsLeft(JobActivity::Clock::time_point now) const;

  private:
    bool startUpdate();
    // `answer` for a view that may call it after this controller is gone: then it does nothing.
    template <class Answer>
    auto whileAlive(Answer answer) {
        return [alive = std::weak_ptr<bool>(alive_), answer = std::move(answer)](bool yes) {
            if (alive.lock()) answer(yes);
        };
    }
    void jobSucceeded(const Notification& n);
    void jobFailed(const Notification& n);
    void linkFailed(const Notification& n);
    // The job ends for good with `text` (plus what state the logger is left in).
    void endForGood(const Notification& n, RoutedText text, int exitStatus);
    // Tells the view how the run ended, as shown.
    void ended(const Notification& n, int exitStatus, const std::string& shown);
    OutcomeImage chosenImage() const;
    std::string filesText() const;
    bool mayRepeat();
    // A job on a network port that lost its link, or whose reconnect failed: tries again after
    // the patience's pause, or ends the run once it is spent.
    enum class Reconnect { notNetwork, started, givenUp, cancelled };
    Reconnect reconnectAfter(const Notification& n);
    void show(const RoutedText& text);
    void noteLoggerState(const Notification& n);
    void answerCancelDuringFormat();
    JobTextContext textContext() const;
    JobSettings jobSettings() const;

    JobView& view_;
    std::function<WorkerEnvironment()> environment_;
    std::shared_ptr<NotificationQueue> queue_;
    std::string FPort;
    bool FCommThread = false;  // a job runs (or is about to be repeated)
    TCmd cmd_ = TCmd::tCMD0;   // the kind of the running (or last) job
    int progress_ = 0;
    int repeats_ = 0;
    std::optional<int> maxRepeats_ = kDefaultMaxRepeats;
    JobScope scope_;
    PortCheck portCheck_;
    std::function<int(int)> progressModel_;
    bool portUsable();
    ProgramOptions options_;
    std::shared_ptr<FirmwareShelf> shelf_ = std::make_shared<FirmwareShelf>();
    // What the run's jobs choose from, newest first (none: the built-in images).
    std::vector<SharedFirmware> runFiles_;
    SharedFirmware overviewFile_;  // see overviewFile()
    bool freshRun_ = true;         // the next job begins a run (not a repeat)
    // A context with nothing in it until the first job has one of its own.
    std::shared_ptr<JobContext> job_ = std::make_shared<JobContext>(JobSettings{});
    JobActivity activity_;
    // The reconnects of a network port, timed on the jobs' clock; whether the held server port
    // was told, and whether the logger answered the current job.
    NetworkPatience patience_;
    std::shared_ptr<Clock> clock_ = realClock();
    bool serverHeldTold_ = false;
    bool answeredThisJob_ = false;

    // What the run (a job and its repeats) went through, for the job logic.
    struct LoggerState {
        bool answered = false;    // some identity answer came
        bool formatting = false;  // the format runs: a cancel waits for its end
        bool cancelAnswered = false;
    } logger_;
    // The steps the run's workers sent, for the note on where the logger was left.
    std::shared_ptr<LoggerSteps> steps_ = std::make_shared<LoggerSteps>();
    OutcomeNotes notes_;
    std::chrono::steady_clock::time_point runStarted_ = std::chrono::steady_clock::now();
    std::optional<JobOutcome> outcome_;
    // The questions open in the view, and a close agreed to after the window had asked.
    bool updateAsked_ = false;
    bool closeAsked_ = false;
    bool closeAgreed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel
