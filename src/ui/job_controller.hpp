#pragma once
// The main window's decisions, written once for every front end: starting and ending a
// job, the confirmation questions, preparing the firmware selection, and turning each
// worker notification into report lines, status text, progress, title, beep and message,
// including the automatic repeats.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "link/comm_thread.hpp"
#include "link/notifications.hpp"
#include "ui/job_view.hpp"

namespace vantrel {

constexpr int kLinkFailureRepeatDelayMs = 1500;

class JobController {
public:
    // `environment` makes what each worker runs against (real port and clock by default).
    explicit JobController(JobView& view,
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

    // Clears the report, selects the built-in images or loads `path`, takes the port name.
    // False (with a message naming the file and why) when the file cannot be used.
    bool prepareFirmware(const std::string& path);
    // `cancelRequested` carries a cancel over into the new job (the repeat after a link failure).
    void startJob(TCmd cmd, bool cancelRequested = false);
    void endJob();

    bool jobRunning() const { return FCommThread; }
    void addReport(const std::string& text);
    void setStatus(const std::string& text);
    void showInfo(const std::string& text);

    // Ends the job with code 30 once this many automatic repeats have run (none: no limit).
    void setMaxRepeats(std::optional<int> limit) { maxRepeats_ = limit; }
    int repeats() const { return repeats_; }

private:
    void jobSucceeded();
    void jobFailed(int code);
    void repeatAfterLinkFailure(TCmd cmd);
    bool mayRepeat();
    void showRouted(const std::string& text, bool report, bool status, bool message);

    JobView& view_;
    std::function<WorkerEnvironment()> environment_;
    std::shared_ptr<NotificationQueue> queue_;
    std::string FPort;
    bool FCommThread = false;  // a job runs (or is about to be repeated)
    int progress_ = 0;
    int repeats_ = 0;
    std::optional<int> maxRepeats_;
};

}  // namespace vantrel
