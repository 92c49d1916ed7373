#pragma once
// The one core that runs several jobs side by side (the command line's ports; the station's rows
// and the single window share its pieces): start at most so many at once, cancel, wait while
// handling every job's notifications, each job's result, the exit status of them all, and the
// version a logger has after its job.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/job_controller.hpp"
#include "ui/logger_summary.hpp"

namespace vantrel {

// Tells a waiting loop that some job posted something (set as each controller's wake-up).
class Doorbell {
  public:
    void ring();
    // Returns when rung (at once when it rang since the last wait) or after `ms`.
    void wait(int ms);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool rung_ = false;
};

// One job of a run: its job logic once started, and its result.
class QueuedJob {
  public:
    virtual ~QueuedJob() = default;
    // Null until start().
    virtual JobController* jobLogic() = 0;
    // The job's exit code once it has ended for good (with its repeats), or ended unstarted.
    virtual std::optional<int> finishedCode() const = 0;
    // Makes the job logic and starts its job.
    virtual void start() = 0;
    // The run was cancelled before this job started: it ends with `code` and no job.
    virtual void endUnstarted(int code) = 0;
    // Fires the timers that are due; the ms until the next one (at most `idleMs`).
    virtual int runDueTimers(int idleMs) = 0;
};

// Starts the jobs in order, at most `atOnce` at a time (0: all), and handles their
// notifications until every job has ended for good; `cancelled` is asked now and then, and once
// it says yes the running jobs are cancelled and those not started end with code 20. Returns when
// every worker has let go of its port (or 10 s have passed). Once `abandoned` says yes (a second
// Ctrl-C), it returns at once, with the jobs as they are and their workers still running.
void runJobs(const std::vector<QueuedJob*>& jobs, int atOnce,
             const std::function<bool()>& cancelled, const std::function<bool()>& abandoned = {});

// The exit status of several jobs: 0 when every one succeeded, the failures' code when they all
// failed alike, else exitcode::kSeveralCodes. A job without a code counts as exitcode::kFatal.
int runExitStatus(const std::vector<std::optional<int>>& codes);

// The version the logger has after a job that ended with `code`: empty unless it succeeded; the
// version before when the logger was up to date; else the version of the image the job wrote.
std::string versionAfterJob(int code, const LoggerSummary& logger, const JobController& controller);

}  // namespace vantrel
