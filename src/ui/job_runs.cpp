#include "ui/job_runs.hpp"

#include <algorithm>
#include <chrono>

#include "link/eorv.hpp"

namespace vantrel {

namespace {

constexpr int kPollMs = 100;           // how often the loop asks whether the run was cancelled
constexpr int kWorkersEndMs = 10'000;  // for the last workers to let go of their ports

bool unfinished(const std::vector<QueuedJob*>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](QueuedJob* j) { return !j->finishedCode(); });
}

// Starts waiting jobs while fewer than `atOnce` run (0: no limit), in order.
void startWaves(const std::vector<QueuedJob*>& jobs, int atOnce, Doorbell& bell) {
    auto running = std::count_if(jobs.begin(), jobs.end(),
                                 [](QueuedJob* j) { return j->jobLogic() && !j->finishedCode(); });
    for (QueuedJob* job : jobs) {
        if (atOnce > 0 && running >= atOnce) return;
        if (job->jobLogic() || job->finishedCode()) continue;
        job->start();
        job->jobLogic()->notifications()->setWakeup([&bell] { bell.ring(); });
        ++running;
    }
}

// A job that had not started when the run was cancelled ends without one.
void cancelAll(const std::vector<QueuedJob*>& jobs) {
    for (QueuedJob* job : jobs) {
        if (job->jobLogic()) {
            job->jobLogic()->cancelClicked();
        } else if (!job->finishedCode()) {
            job->endUnstarted(err::kCancelled);
        }
    }
}

}  // namespace

void Doorbell::ring() {
    std::lock_guard lock(mutex_);
    rung_ = true;
    cv_.notify_one();
}

void Doorbell::wait(int ms) {
    std::unique_lock lock(mutex_);
    // The flag keeps a ring that came before the wait and rules out spurious wake-ups. Several
    // rings merge into one, so the caller must look at every job afterwards.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return rung_; });
    rung_ = false;
}

void runJobs(const std::vector<QueuedJob*>& jobs, int atOnce,
             const std::function<bool()>& cancelled, const std::function<bool()>& abandoned) {
    Doorbell bell;
    bool cancelSent = false;
    bool givenUp = false;
    while (unfinished(jobs)) {
        if (abandoned && abandoned()) {
            givenUp = true;
            break;
        }
        if (!cancelSent && cancelled && cancelled()) {
            cancelAll(jobs);
            cancelSent = true;
        }
        if (!cancelSent) startWaves(jobs, atOnce, bell);
        int wait = kPollMs;
        for (QueuedJob* job : jobs) wait = std::min(wait, job->runDueTimers(kPollMs));
        for (QueuedJob* job : jobs) {
            if (job->jobLogic()) job->jobLogic()->pump();
        }
        if (unfinished(jobs)) bell.wait(wait);
    }
    if (!givenUp) TCommThread::waitForWorkers(kWorkersEndMs);
    // The bell goes with this call: a worker that posts later must not ring it.
    for (QueuedJob* job : jobs) {
        if (job->jobLogic()) job->jobLogic()->notifications()->setWakeup(nullptr);
    }
}

int runExitStatus(const std::vector<std::optional<int>>& codes) {
    std::optional<int> failure;
    // Codes 0, 10, 10 give 10; 0, 10, 20 return kSeveralCodes at the third; an empty list counts
    // as success.
    for (const std::optional<int>& finished : codes) {
        const int code = finished.value_or(exitcode::kFatal);
        if (code == exitcode::kSuccess) continue;
        if (failure && *failure != code) return exitcode::kSeveralCodes;
        failure = code;
    }
    return failure.value_or(exitcode::kSuccess);
}

std::string versionAfterJob(int code, const LoggerSummary& logger,
                            const JobController& controller) {
    if (code != exitcode::kSuccess) return {};
    if (logger.upToDate) return logger.versionBefore;
    return versionOfSource(controller.jobFile(), controller.firmwareSelection());
}

}  // namespace vantrel
