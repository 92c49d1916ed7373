#include "ui/job_controller.hpp"

#include <algorithm>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "link/eorv.hpp"
#include "procedure/settings.hpp"
#include "ui/texts.hpp"

namespace vantrel {

JobController::JobController(JobView& view, std::function<WorkerEnvironment()> environment)
    : view_(view), environment_(std::move(environment)), queue_(std::make_shared<NotificationQueue>()) {}

// A worker that outlives its front end finds the queue closed and posts into nothing.
JobController::~JobController() { queue_->close(); }

int JobController::pump(int limit) {
    int handled = 0;
    Notification n;
    while (handled < limit && queue_->tryPop(n)) {
        handleNotification(n);
        ++handled;
    }
    return handled;
}

void JobController::addReport(const std::string& text) { view_.addReportLine(reportLineNow(text)); }
void JobController::setStatus(const std::string& text) { view_.setStatus(text); }
void JobController::showInfo(const std::string& text) { view_.showInfo(text); }

void JobController::showRouted(const std::string& text, bool report, bool status, bool message) {
    if (report) addReport(text);
    if (status) setStatus(text);
    if (message) showInfo(text);
}

bool JobController::updateClicked() {
    if (FCommThread) return false;
    if (gFormatMemory) {
        if (!view_.confirm(question::kClearsMeasurements)) return false;
    } else if (gFileMode == 0) {
        if (!view_.confirm(question::kSaveMeasurements)) return false;
    }
    if (!prepareFirmware("")) return false;
    startJob(TCmd::tCMD0);
    return true;
}

bool JobController::fileClicked(const std::string& path) {
    if (FCommThread) return false;
    if (!prepareFirmware(path)) return false;
    startJob(TCmd::tCMD0);
    return true;
}

void JobController::cancelClicked() { gCancel = true; }

bool JobController::closeQuery() { return !FCommThread || view_.confirm(question::kCloseDuringJob); }

bool JobController::prepareFirmware(const std::string& path) {
    view_.clearReport();
    gFirmware = -1;
    if (!path.empty()) {
        try {
            loadFirmware(path);
        } catch (const std::exception& e) {
            // The job would otherwise run on other firmware than the one the user chose.
            showRouted(e.what(), true, true, true);
            return false;
        }
    }
    FPort = view_.portText();
    repeats_ = 0;
    return true;
}

void JobController::startJob(TCmd cmd, bool cancelRequested) {
    const std::string start = startText(view_.portText());
    addReport(start);
    setStatus(start);
    gReadInfoOnly = view_.readInfoOnlyTicked();
    progress_ = 0;
    view_.setProgress(0);
    view_.setJobState(true);
    // Set before the worker exists: it polls the flag from its first exchange on.
    gCancel = cancelRequested;
    FCommThread = true;
    TCommThread::Create(WorkerClass, queue_, cmd, FPort, environment_());
}

void JobController::endJob() {
    view_.setJobState(false);
    FCommThread = false;
    view_.setTitle(kProgramTitle);
}

void JobController::handleNotification(const Notification& n) {
    view_.notified(n);
    switch (n.kind) {
        case kind::kDone: jobSucceeded(); return;
        case kind::kError: jobFailed(n.value); return;
        case kind::kLinkFailure: repeatAfterLinkFailure(static_cast<TCmd>(n.value & 0xFF)); return;
        case kind::kProgress:
            addReport(informationText(n.kind, n.value)->text);
            progress_ = std::clamp(n.value, 0, 100);
            view_.setProgress(progress_);
            view_.setTitle(format("%d%%", progress_));
            return;
        default:
            if (auto text = informationText(n.kind, n.value)) {
                showRouted(text->text, text->routing.report, text->routing.status, text->routing.message);
            }
    }
}

void JobController::jobSucceeded() {
    progress_ = 100;
    view_.setProgress(100);
    endJob();
    TBl3FileHeader header;
    getHeader(gFirmware, header);
    showRouted(updateCompletedText(header), true, true, true);
    view_.jobFinished(0);
}

void JobController::jobFailed(int code) {
    endJob();
    view_.beep();
    const RoutedText text = errorText(code, view_.portText());
    showRouted(text.text, text.routing.report, text.routing.status, text.routing.message);
    if (code != err::kProgramming) {
        view_.jobFinished(code);
        return;
    }
    if (mayRepeat()) startJob(TCmd::tCMD0);
}

bool JobController::mayRepeat() {
    ++repeats_;
    if (!maxRepeats_ || repeats_ <= *maxRepeats_) return true;
    endJob();
    view_.jobFinished(err::kNoAnswer);
    return false;
}

void JobController::repeatAfterLinkFailure(TCmd cmd) {
    const std::string text = "Repeat update because communication error!";
    setStatus(text);
    addReport(text);
    if (!mayRepeat()) return;
    const bool cancelBefore = gCancel;
    view_.startTimer(kLinkFailureRepeatDelayMs, [this, cmd, cancelBefore] {
        // The window stays responsive during the wait, so a Cancel pressed meanwhile
        // must reach the new job as well as one pressed before.
        startJob(cmd, cancelBefore || gCancel);
    });
}

}  // namespace vantrel
