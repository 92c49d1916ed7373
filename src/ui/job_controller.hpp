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

#include "link/comm_thread.hpp"
#include "link/notifications.hpp"
#include "procedure/settings.hpp"
#include "ui/job_activity.hpp"
#include "ui/job_view.hpp"
#include "ui/texts.hpp"

namespace vantrel {

constexpr int kLinkFailureRepeatDelayMs = 1500;
// Where a job gives up when nobody watches it closely (the command line, the station).
constexpr int kDefaultMaxRepeats = 10;

// The question Update asks before a job, or nullptr when it asks none (file jobs never ask).
const char* updateQuestion();

class JobController {
  public:
    // `environment` makes what each worker runs against (real port and clock by default).
    explicit JobController(
        JobView& view,
        std::function<WorkerEnvironment()> environment = [] { return WorkerEnvironment{}; });
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // The queue the workers post into. The view calls pump() on its own thread whenever
    // the queue's wake-up says something arrived (or simply now and then).
    std::shared_ptr<NotificationQueue> notifications() const { return queue_; }
    // Handles what has arrived, at most `limit` notifications (a window keeps its turns short
    // and comes back for the rest); returns how many it handled.
    int pump(int limit = std::numeric_limits<int>::max());
    void handleNotification(const Notification& n);

    // Update: asks the question that applies, then prepares and starts a job. True if started.
    bool updateClicked();
    // File: prepares `path` as the only firmware and starts a job, without a question.
    bool fileClicked(const std::string& path);
    void cancelClicked();
    // Whether the window may close now (asks while a job runs).
    bool closeQuery();

    // Clears the report, selects the built-in images or loads `path` (checked whole), takes the
    // port name. False (with a message naming the file, its line and why) when the file cannot
    // be used.
    bool prepareFirmware(const std::string& path);
    // The same without loading: `firmware` is -1 (the built-in images) or 0 (the file already
    // loaded), for several jobs sharing one loaded file.
    void prepareSelection(int32_t firmware);
    // `cancelRequested` carries a cancel over into the new job (the repeat after a link failure).
    void startJob(TCmd cmd, bool cancelRequested = false);
    void endJob();

    bool jobRunning() const { return FCommThread; }
    void addReport(const std::string& text);
    void setStatus(const std::string& text);
    void showInfo(const std::string& text);

    // Ends the job once this many automatic repeats have run (none: no limit): code 30 after
    // link failures, 44 after programming errors.
    void setMaxRepeats(std::optional<int> limit) { maxRepeats_ = limit; }
    int repeats() const { return repeats_; }

    // Gives this controller a job context of its own instead of the program's one, so that
    // several controllers can run jobs at once (one per port). Call before the first job.
    void useOwnJobState() { job_ = std::make_shared<JobContext>(); }
    // The context this controller's jobs run with: the program's one unless useOwnJobState.
    const JobContext& job() const { return *job_; }
    // Selects a firmware source for the next job (File version: the inspected file).
    void selectFirmware(int32_t source) { job_->firmware = source; }
    // The firmware source the current (or last) job chose.
    int32_t firmwareSelection() const { return job_->firmware; }

    // The repeats, the wait and the time left of the running job (the one model every front end
    // shows), and what the worker found out about the port.
    JobActivity& activity() { return activity_; }
    std::string activityText(JobActivity::Clock::time_point now) const;
    // Seconds the running job still needs; nothing before its firmware is chosen.
    std::optional<double> secondsLeft(JobActivity::Clock::time_point now) const;

  private:
    void jobSucceeded(const Notification& n);
    void jobFailed(const Notification& n);
    void linkFailed(const Notification& n);
    // The job ends for good with `text` (plus what state the logger is left in).
    void endRun(const Notification& n, RoutedText text, int exitStatus);
    bool mayRepeat();
    void show(const RoutedText& text);
    void noteLoggerState(const Notification& n);
    void answerCancelDuringFormat();
    JobTextContext textContext() const;

    JobView& view_;
    std::function<WorkerEnvironment()> environment_;
    std::shared_ptr<NotificationQueue> queue_;
    std::string FPort;
    bool FCommThread = false;  // a job runs (or is about to be repeated)
    int progress_ = 0;
    int repeats_ = 0;
    std::optional<int> maxRepeats_;
    std::shared_ptr<JobContext> job_ = programJob();
    JobActivity activity_;

    // What the logger went through since the run (a job and its repeats) began.
    struct LoggerState {
        bool answered = false;         // some identity answer came
        bool applicationSeen = false;  // its application answered
        bool switched = false;         // then its bootloader answered
        bool inBootloader = false;     // the last identity answer was the bootloader's
        bool programming = false;  // firmware lines may have been written since the last restart
        bool finishSent = false;   // the finish request went out; no application answered yet
        bool formatting = false;   // the format runs: a cancel waits for its end
        bool cancelAnswered = false;
    } logger_;
};

}  // namespace vantrel
