/*
 * Follows a running job through its notifications and turns them into the status line, the time
 * left and the bar's position. jobStarted has to come before a job's notifications, since it
 * clears what the previous job left behind; notified then records the progress, the phase and the
 * final code. The text and time functions only read that state, while messageText uses up the
 * final code. The port diagnostics and the round trip are shared with the worker through the
 * environment from withDiagnostics.
 */
#include "ui/job_activity.hpp"

#include <algorithm>

#include "firmware/catalogue.hpp"
#include "link/eorv.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "ui/wire_model.hpp"

namespace vantrel {

std::string minutesAndSeconds(double seconds) {
    // Adding 0.5 before the cut rounds to the nearest second, so 59.6 becomes 60 and is shown as
    // "1:00"; negative times are shown as "0:00".
    const int total = std::max(0, static_cast<int>(seconds + 0.5));
    return format("%d:%02d", total / 60, total % 60);
}

WorkerEnvironment JobActivity::withDiagnostics(WorkerEnvironment base) const {
    base.diagnostics = diagnostics_;
    base.roundTripMs = roundTripMs_;
    return base;
}

double JobActivity::roundTripSeconds() const {
    return std::max(roundTripMs_->load(std::memory_order_relaxed), 0) / 1000.0;
}

void JobActivity::jobStarted(Clock::time_point now) {
    wait_ = Wait::none;
    formatBegun_ = false;
    firmwareKnown_ = false;
    percent_ = 0;
    since_ = now;
    endedWith_.reset();
    // The -1 stands for "not measured"; roundTripSeconds raises it to 0, so the model adds no
    // network time until the worker stores a value.
    roundTripMs_->store(-1, std::memory_order_relaxed);  // measured anew on this job's port
}

void JobActivity::notified(const Notification& n, Clock::time_point now) {
    switch (n.kind) {
        case kind::kProgress:
            // Held at 99 at most, so progress alone never makes the job count as complete here.
            percent_ = std::clamp(n.value, 0, 99);
            since_ = now;
            return;
        case kind::kUpdateStart:
            // The worker has chosen the firmware: from here on its size is known.
            firmwareKnown_ = true;
            since_ = now;
            return;
        case kind::kVectorTable:
            // The vector table is the last line: the logger restarts and is waited for.
            if (n.value == 1) wait_ = Wait::restart;
            return;
        case kind::kFormat:
            wait_ = Wait::format;
            formatBegun_ = true;
            return;
        case kind::kError:
            endedWith_ = n.value;
            return;
        default:
            return;
    }
}

std::optional<double> JobActivity::secondsLeft(Clock::time_point now, const JobContext& job) const {
    // Read once into a local, so that the check and the line lookup below use the same source.
    const int32_t source = job.firmware;
    if (!firmwareKnown_ || source < 0) return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - since_).count();
    // The model's estimate belongs to the moment of the last progress, so the time since then is
    // taken off and the display keeps counting down between two notifications.
    const double left = vantrel::secondsLeft(percent_, getLastLine(job.chosenFile(), source),
                                             job.settings.formatMemory, roundTripSeconds()) -
                        elapsed;
    return std::max(left, 1.0);
}

int JobActivity::barPosition(int percent, const JobContext& job) const {
    const int32_t source = job.firmware;
    if (!firmwareKnown_ || source < 0 || percent >= 100) return percent;
    return vantrel::barPosition(percent, getLastLine(job.chosenFile(), source),
                                job.settings.formatMemory);
}

std::string JobActivity::text(int repeats, Clock::time_point now, const JobContext& job) const {
    std::string out;
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (repeats > 0) add(format("Repeat %d", repeats));
    if (wait_ == Wait::restart) {
        add("waiting for the logger to restart");
    } else if (wait_ == Wait::format) {
        add("formatting the measurement memory");
    } else if (job.settings.formatMemory && firmwareKnown_ && !formatBegun_) {
        add("then formatting the measurement memory");  // the bar shows the writing
    }
    if (const auto left = secondsLeft(now, job)) add(minutesAndSeconds(*left) + " left");
    return out;
}

std::string JobActivity::messageText(const std::string& message) {
    // The code is cleared whether or not a port line is added, so it serves one message only. The
    // final notification must have gone through notified before this call, or the message comes
    // back unchanged.
    if (!endedWith_) return message;
    const int code = *endedWith_;
    endedWith_.reset();
    if (code != err::kPortNotReady && code != err::kPortIo && code != 0) return message;
    // The worker wrote the diagnostics before its final notification, which is handled now.
    const std::string port = describePortFailure(code, *diagnostics_);
    return port.empty() ? message : message + "\r\n" + shownText(port);
}

}  // namespace vantrel
