#pragma once
// What a front end shows beside the bar while a job runs, so that the user is never left
// guessing: the automatic repeats so far, what a long fixed wait waits for, and the time left at
// the link's pace (the one time-left model of every front end). It also keeps what the worker
// found out about the port, for the message of a job that ended with code 10 or 11. Each
// JobController keeps one for its jobs.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "link/comm_thread.hpp"
#include "link/notifications.hpp"
#include "link/serial_port.hpp"
#include "procedure/job_context.hpp"

namespace vantrel {

// A time left as the bar and the line under it show it: "m:ss", rounded to the second.
std::string minutesAndSeconds(double seconds);

class JobActivity {
  public:
    using Clock = std::chrono::steady_clock;

    JobActivity()
        : diagnostics_(std::make_shared<PortDiagnostics>()),
          roundTripMs_(std::make_shared<std::atomic<int>>(-1)) {}

    // `base` with the port diagnostics this activity reads after the job.
    WorkerEnvironment withDiagnostics(WorkerEnvironment base) const;

    // Every notification, before the job logic handles it.
    void notified(const Notification& n, Clock::time_point now);
    // A job (a repeat included) has started.
    void jobStarted(Clock::time_point now);

    // E.g. "Repeat 2, waiting for the logger to restart, 0:04 left"; empty before anything is
    // known. `repeats` are the automatic repeats of this job so far; `job` is its context. A
    // format still ahead is said while the image is written.
    std::string text(int repeats, Clock::time_point now, const JobContext& job) const;
    // Seconds the job still needs; nothing before its firmware is chosen. While the job runs
    // never below one second: a logger slower than the model still has its wait ahead.
    std::optional<double> secondsLeft(Clock::time_point now, const JobContext& job) const;
    // The bar's position for the worker's `percent`, weighted by the expected time of writing
    // and formatting once the firmware is known; `percent` itself before.
    int barPosition(int percent, const JobContext& job) const;
    // What the worker of the last job found out about its port.
    const PortDiagnostics& diagnostics() const { return *diagnostics_; }
    // A reconnect: the port's server answered before, so advice for a first connection (a raw
    // port asked for RFC 2217) no longer holds. Called between jobs.
    void dropFirstConnectionHint() { diagnostics_->openFailure.hint.clear(); }

    // The message of a job that ended with code 10 or 11, with what is known about the port on
    // a line below it; any other message unchanged. The port line is added once.
    std::string messageText(const std::string& message);

  private:
    enum class Wait { none, restart, format };

    // The round trip the worker's port measured; 0 s where there is no network.
    double roundTripSeconds() const;

    std::shared_ptr<PortDiagnostics> diagnostics_;
    std::shared_ptr<std::atomic<int>> roundTripMs_;  // written by the worker
    std::optional<int> endedWith_;  // the code of kind 10, until its message is shown
    Wait wait_ = Wait::none;
    bool formatBegun_ = false;
    bool firmwareKnown_ = false;
    int percent_ = 0;
    Clock::time_point since_{};  // of the last progress
};

}  // namespace vantrel
