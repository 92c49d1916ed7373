#include "ui/job_controller.hpp"

#include <algorithm>
#include <utility>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/logger_note.hpp"
#include "ui/logger_summary.hpp"
#include "ui/shown_text.hpp"

namespace vantrel {

const char* updateQuestion(const ProgramOptions& options) {
    if (options.settings.formatMemory) return question::kClearsMeasurements;
    if (options.fileMode == 0) return question::kSaveMeasurements;
    return nullptr;
}

JobController::JobController(JobView& view, std::function<WorkerEnvironment()> environment)
    : view_(view),
      environment_(std::move(environment)),
      queue_(std::make_shared<NotificationQueue>()) {}

// A worker that outlives its front end finds the queue closed and posts into nothing.
JobController::~JobController() {
    queue_->close();
}

int JobController::pump(int limit) {
    int handled = 0;
    Notification n;
    while (handled < limit && queue_->tryPop(n)) {
        handleNotification(n);
        ++handled;
    }
    return handled;
}

void JobController::addReport(const std::string& text) {
    view_.addReportLine(reportLineNow(text));
}
void JobController::setStatus(const std::string& text) {
    view_.setStatus(text);
}
void JobController::showInfo(const std::string& text) {
    view_.showInfo(text);
}

void JobController::show(const RoutedText& text) {
    const Routing& r = text.routing;
    if (r.status && r.statusFirst) setStatus(text.text);
    if (r.report) addReport(text.text);
    if (r.status && !r.statusFirst) setStatus(text.text);
    if (r.message) showInfo(text.text);
}

std::string JobController::activityText(JobActivity::Clock::time_point now) const {
    return activity_.text(repeats_, now, *job_);
}

std::optional<double> JobController::secondsLeft(JobActivity::Clock::time_point now) const {
    return activity_.secondsLeft(now, *job_);
}

JobTextContext JobController::textContext() const {
    return {view_.portText(), job_->chosenFile(), firmwareSelection()};
}

// The reason goes below the text, as a failed open's does.
bool JobController::portUsable() {
    const std::string port = view_.portText();
    const Status problem = portCheck_ ? portCheck_(port) : Status::success();
    if (problem.ok()) return true;
    view_.clearReport();
    notes_.clear();
    runStarted_ = std::chrono::steady_clock::now();
    steps_ = std::make_shared<LoggerSteps>();
    RoutedText text = errorText(err::kPortNotReady, port);
    if (text.beep) view_.beep();
    const Routing r = text.routing;
    show({text.text, {r.report, r.status, false, r.statusFirst}, false});
    const std::string shown = text.text + "\r\n" + shownText(problem.message());
    showInfo(shown);
    view_.notified({kind::kError, err::kPortNotReady}, shown);
    ended({kind::kError, err::kPortNotReady}, err::kPortNotReady, shown);
    return false;
}

bool JobController::updateClicked() {
    // A question still open holds the click it came from: a second click asks nothing more.
    if (FCommThread || updateAsked_ || !portUsable()) return false;
    const char* question = updateQuestion(options_);
    if (!question) return startUpdate();
    updateAsked_ = true;
    auto late = std::make_shared<bool>(false);
    view_.ask(question, whileAlive([this, late](bool yes) {
                  updateAsked_ = false;
                  // A late Yes finds the port box as it is now: it is looked at again.
                  if (yes && (!*late || portUsable())) startUpdate();
              }));
    *late = true;
    return FCommThread;  // started already when the view answered at once
}

bool JobController::startUpdate() {
    // An answer that came late may find a job that File started meanwhile, or a window that
    // was agreed to close: neither gets a second job.
    if (FCommThread || closeAgreed_) return false;
    if (!prepareFirmware("")) return false;
    startJob(TCmd::tCMD0);
    return true;
}

bool JobController::fileClicked(const std::string& path) {
    if (FCommThread || !portUsable()) return false;
    if (!prepareFirmware(path)) return false;
    startJob(TCmd::tCMD0);
    return true;
}

bool JobController::fileClicked(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return fileClicked(paths.front());
    if (paths.empty() || FCommThread || !portUsable()) return false;
    if (!prepareFirmwareFiles(paths)) return false;
    startJob(TCmd::tCMD0);
    return true;
}

void JobController::cancelClicked() {
    job_->cancel = true;
    if (logger_.formatting) answerCancelDuringFormat();
}

// The worker lets a begun format finish; the user hears so at once, not at its end.
void JobController::answerCancelDuringFormat() {
    if (logger_.cancelAnswered) return;
    logger_.cancelAnswered = true;
    show({text::kFormatFinishesFirst, {true, true, false}, false});
}

bool JobController::closeQuery(std::function<void()> closeLater) {
    // Agreed by a Yes that came after the window had asked: closes now, once.
    if (std::exchange(closeAgreed_, false) || !FCommThread) return true;
    if (closeAsked_) return false;  // the question is still open
    closeAsked_ = true;
    auto late = std::make_shared<bool>(false);
    auto now = std::make_shared<bool>(false);
    view_.ask(question::kCloseDuringJob,
              whileAlive([this, late, now, closeLater = std::move(closeLater)](bool yes) {
                  closeAsked_ = false;
                  if (!yes) return;
                  if (!*late) {
                      *now = true;
                      return;
                  }
                  // The job may have ended while the question was open; the window closes
                  // either way, and asks nothing more.
                  closeAgreed_ = true;
                  if (closeLater) closeLater();
              }));
    *late = true;
    return *now;
}

bool JobController::prepareFirmware(const std::string& path) {
    view_.clearReport();
    SharedFirmware file;
    if (!path.empty()) {
        CheckedFirmware loaded = loadCheckedFirmware(path, options_.signature);
        if (!loaded.file.ok()) {
            // The job would otherwise run on other firmware than the one the user chose.
            RoutedText refusal =
                errorText(loaded.file.status().code(), loaded.file.status().message());
            const bool message = refusal.routing.message;
            refusal.routing.message = false;
            show(refusal);
            if (message) view_.showWarning(refusal.text);
            return false;
        }
        file = std::move(loaded.file).value();
        shelf_->put({file});
    }
    prepareJobs(std::move(file));
    return true;
}

bool JobController::prepareFirmwareFiles(const std::vector<std::string>& paths) {
    if (paths.size() <= 1) return prepareFirmware(paths.empty() ? std::string() : paths.front());
    view_.clearReport();
    std::vector<SharedFirmware> files;
    for (const std::string& path : paths) {
        CheckedFirmware loaded = loadCheckedFirmware(path, options_.signature);
        if (!loaded.file.ok()) {
            show(errorText(loaded.file.status().code(), loaded.file.status().message()));
            return false;
        }
        files.push_back(std::move(loaded.file).value());
    }
    sortNewestFirst(files);
    shelf_->put(files);
    prepareJobs(std::move(files));
    return true;
}

void JobController::prepareJobs(SharedFirmware file) {
    prepareJobs(file ? std::vector<SharedFirmware>{std::move(file)}
                     : std::vector<SharedFirmware>{});
}

void JobController::prepareJobs(std::vector<SharedFirmware> files) {
    sortNewestFirst(files);
    runFiles_ = std::move(files);
    overviewFile_ = runFiles_.empty() ? nullptr : runFiles_.front();
    freshRun_ = true;
    FPort = view_.portText();
    repeats_ = 0;
    patience_.recovered();
    serverHeldTold_ = false;
    logger_ = {};
    notes_.clear();
    runStarted_ = std::chrono::steady_clock::now();
    // A new record per run: a worker of the last run still on its way out writes into its own.
    steps_ = std::make_shared<LoggerSteps>();
}

JobSettings JobController::jobSettings() const {
    JobSettings settings = options_.settings;
    settings.readInfoOnly = view_.readInfoOnlyTicked();
    settings.allowOlder = settings.allowOlder || view_.allowOlderTicked();
    settings.identityOnly = scope_.identityOnly;
    settings.onlyOutdated = scope_.onlyOutdated;
    return settings;
}

void JobController::startJob(TCmd cmd, bool cancelRequested) {
    const std::string start = startText(view_.portText());
    addReport(start);
    // What the job writes comes from the run's file: which one it is, and whose, as its
    // signature says.
    for (const SharedFirmware& file : runFiles_) {
        addReport(shownText(signatureReportLine(file->signature)));
        addReport(shownText(firmwareFileLine(*file)));
    }
    setStatus(start);
    // A context of its own for every job: the worker of the last job has posted its final
    // notification, and a repeat keeps the firmware that job chose.
    auto job = std::make_shared<JobContext>(jobSettings(), runFiles_);
    if (!std::exchange(freshRun_, false)) {
        job->firmware = job_->firmware.load();
        job->fileChoice = job_->fileChoice.load();
    }
    job_ = std::move(job);
    WorkerEnvironment env = activity_.withDiagnostics(environment_());
    if (env.clock) clock_ = env.clock;
    answeredThisJob_ = false;
    job_->steps = steps_;
    env.job = job_;
    // The front ends' jobs update Vantrel loggers, unless their environment names another worker.
    if (!env.workerClass) env.workerClass = &workerOf<TVantrelCommThread>;
    logger_.formatting = logger_.cancelAnswered = false;  // a repeat begins from the start
    progress_ = 0;
    activity_.jobStarted(JobActivity::Clock::now());
    view_.setProgress(0);
    // Before the view draws the job state: a window reads its controls from jobRunning().
    FCommThread = true;
    view_.setJobState(true);
    // Set before the worker exists: it polls the flag from its first exchange on.
    job_->cancel = cancelRequested;
    cmd_ = cmd;
    TCommThread::Create(queue_, cmd, FPort, std::move(env));
}

void JobController::endJob() {
    FCommThread = false;
    view_.setJobState(false);
    view_.setTitle(kProgramTitle);
}

void JobController::handleNotification(const Notification& n) {
    notes_.noted(n);
    activity_.notified(n, JobActivity::Clock::now());
    view_.notifying(n);
    noteLoggerState(n);
    switch (n.kind) {
        case kind::kDone:
            jobSucceeded(n);
            return;
        case kind::kError:
            jobFailed(n);
            return;
        case kind::kLinkFailure:
            linkFailed(n);
            return;
        default:
            break;
    }
    const auto text = notificationText(n, textContext());
    if (text) show(*text);
    // A cancel pressed just before the format began.
    if (n.kind == kind::kFormat && job_->cancel) answerCancelDuringFormat();
    if (n.kind == kind::kProgress) {
        progress_ = std::clamp(n.value, 0, 100);
        if (progressModel_) progress_ = progressModel_(progress_);
        view_.setProgress(progress_);
        view_.setTitle(format("%d%%", progress_));
    }
    view_.notified(n, text ? text->text : std::string());
}

// What the run's notifications tell the job logic beyond their texts; where the logger was left
// comes from the steps the workers recorded (logger_note).
void JobController::noteLoggerState(const Notification& n) {
    if (n.kind == kind::kClass) {
        logger_.answered = answeredThisJob_ = true;
        patience_.recovered();
    }
    if (n.kind == kind::kFormat) logger_.formatting = true;
}

void JobController::jobSucceeded(const Notification& n) {
    progress_ = 100;
    view_.setProgress(100);
    endJob();
    const RoutedText text = *notificationText(n, textContext());
    std::string shown = text.text;
    if (!notes_.versionAfter.empty() &&
        notes_.versionAfter != versionOfSource(jobFile(), firmwareSelection())) {
        addReport(format(text::kOtherVersionAfterRestart, notes_.versionAfter.c_str(),
                         versionOfSource(jobFile(), firmwareSelection()).c_str()));
    }
    const Routing r = text.routing;
    show({text.text, {r.report, r.status, false, r.statusFirst}, false});
    // The one sign that the measurements are gone: said in the report and the message.
    if (logger_.formatting) {
        if (r.report) addReport(text::kMemoryFormatted);
        shown += std::string("\r\n") + text::kMemoryFormatted;
    }
    // What was written, as its maker signed it, whole (the report has it from the start).
    if (const SharedFirmware file = jobFile(); file && file->signature.good()) {
        shown += "\r\n" + shownText(signedFirmwareText(file->signature));
    }
    if (r.message) showInfo(shown);
    view_.notified(n, shown);
    ended(n, exitcode::kSuccess, shown);
}

namespace {

// The text of a job that stopped on purpose without writing; nullptr for a failure.
const char* stoppedOnPurposeText(int code) {
    if (code == err::kIdentityRead) return text::kIdentityRead;
    if (code == err::kUpToDate) return text::kUpToDate;
    return nullptr;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::optional<std::string> notWrittenText(int code, const OutcomeNotes& notes,
                                          const std::string& imageVersion,
                                          const std::string& source) {
    if (!notes.platform) return std::nullopt;
    const unsigned platform = *notes.platform;
    const std::string& running = notes.logger.versionBefore;
    const bool left = notes.leftRunning;
    switch (code) {
        case err::kUpToDate:
            return format(left ? text::kUpToDateLeftRunning : text::kUpToDateNotWritten, platform,
                          imageVersion.c_str());
        case err::kNoImageFits:
            return left ? format(text::kNoImageLeftRunning, source.c_str(), platform,
                                 running.c_str())
                        : format(text::kNoImageNotWritten, source.c_str(), platform);
        case err::kOlder:
            return format(left ? text::kOlderLeftRunning : text::kOlderNotWritten,
                          imageVersion.c_str(), running.c_str());
        default:
            return std::nullopt;
    }
}

void JobController::jobFailed(const Notification& n) {
    const int code = n.value;
    const std::string source = filesText();
    const auto notWritten =
        notWrittenText(code, notes_, versionOfSource(jobFile(), firmwareSelection()), source);
    if (code == err::kOlder) {
        endForGood(n, {notWritten.value_or(text::kNothingWritten), {true, true, true}, true}, code);
        return;
    }
    if (code == err::kUpToDate || code == err::kNoImageFits) {
        const char* plain = code == err::kUpToDate ? text::kUpToDate : text::kNothingWritten;
        endForGood(n, {notWritten.value_or(plain), {true, true, true}, false}, exitcode::kSuccess);
        return;
    }
    if (const char* stopped = stoppedOnPurposeText(code)) {
        endForGood(n, {stopped, {true, true, true}, false}, exitcode::kSuccess);
        return;
    }
    if (code == err::kPortNotReady || code == err::kPortIo) {
        const Reconnect reconnect = reconnectAfter(n);
        if (reconnect == Reconnect::started) return;
        if (reconnect == Reconnect::cancelled) {
            endForGood(n, errorText(err::kCancelled, view_.portText()), err::kCancelled);
            return;
        }
    }
    if (code == err::kProgramming && mayRepeat()) {
        endJob();
        view_.beep();
        const RoutedText text = errorText(code, view_.portText());
        show(text);
        view_.notified(n, text.text);
        startJob(TCmd::tCMD0);
        return;
    }
    if (code == err::kProgramming) {
        endForGood(n,
                   {format(text::kGaveUpProgramming, repeatCount(repeats_).c_str()),
                    errorText(code, "").routing, true},
                   code);
        return;
    }
    endForGood(n, errorText(code, view_.portText()),
               code >= 10 && findEndingCode(code) ? code : exitcode::kFatal);
}

void JobController::endForGood(const Notification& n, RoutedText text, int exitStatus) {
    endJob();
    if (text.beep) view_.beep();
    // A give-up and every other end of a job must be told, also where the logger is left.
    text.routing.message = true;
    const char* note = loggerNote(steps_->last);
    std::string shown = text.text;
    if (note) {
        const Routing r = text.routing;
        show({text.text, {r.report, r.status, false, r.statusFirst}, false});
        if (r.report) addReport(note);
        shown = text.text + "\r\n" + note;
        showInfo(shown);
    } else {
        show(text);
    }
    view_.notified(n, shown);
    ended(n, exitStatus, shown);
}

// Where the run's images come from, for a text that says none fits: "\"a.fw\"", "\"a.fw\",
// \"b.fw\"" or the program's own.
std::string JobController::filesText() const {
    if (runFiles_.empty()) return "The program";
    std::string text;
    for (const SharedFirmware& file : runFiles_)
        text += (text.empty() ? "" : ", ") + quoted(file->path);
    return text;
}

OutcomeImage JobController::chosenImage() const {
    OutcomeImage image;
    const int32_t source = firmwareSelection();
    if (source < 0) return image;
    image.source = source;
    const SharedFirmware file = jobFile();
    image.version = versionOfSource(file, source);
    if (source == kLoadedFile && file) {
        image.file = file->path;
        image.hash = file->hash;
    }
    return image;
}

void JobController::ended(const Notification& n, int exitStatus, const std::string& shown) {
    JobOutcome outcome;
    outcome.code = exitStatus;
    outcome.ending = n.kind == kind::kError ? n.value : n.kind == kind::kDone ? 0 : exitStatus;
    outcome.text = shown;
    outcome.note = loggerNote(steps_->last);
    outcome.logger = notes_.logger;
    outcome.platform = notes_.platform;
    outcome.versionBefore = notes_.logger.versionBefore;
    outcome.versionAfter = notes_.versionAfter;
    outcome.written = steps_->wrote;
    outcome.leftRunning = notes_.leftRunning;
    outcome.image = chosenImage();
    if (const SharedFirmware file = jobFile()) outcome.signature = file->signature;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted_).count();
    outcome_ = outcome;
    view_.jobEnded(outcome);
}

bool JobController::mayRepeat() {
    if (scope_.identityOnly) return false;
    if (maxRepeats_ && repeats_ >= *maxRepeats_) return false;
    ++repeats_;
    return true;
}

// A network drops connections, servers restart, another client takes the port for a while:
// none of that is a reason to leave the logger in its bootloader. Until the patience is spent a
// failed open means the server is not back yet; only a definite answer ends the run at once.
JobController::Reconnect JobController::reconnectAfter(const Notification& n) {
    if (!isNetworkPortName(FPort)) return Reconnect::notNetwork;
    const PortDiagnostics& port = activity_.diagnostics();
    const bool openFailed = n.kind == kind::kError && n.value == err::kPortNotReady;
    // The run's first open had no connection to lose.
    if (openFailed && (!patience_.reconnecting() || port.openFailure.definite)) {
        return Reconnect::notNetwork;
    }
    if (openFailed) activity_.dropFirstConnectionHint();
    // Cancel, pressed while the server is away, ends the reconnect: no open would see it.
    if (job_->cancel && patience_.reconnecting()) return Reconnect::cancelled;
    // A job that reached the logger and lost it is a repeat; tries that never reached it are
    // part of the reconnect.
    const bool withinReconnect = patience_.reconnecting() && !answeredThisJob_;
    if (!withinReconnect && !mayRepeat()) return Reconnect::givenUp;
    const auto step = patience_.next(clock_->nowMs());
    if (!step) {
        show({format(text::kPatienceSpent, patience_.seconds()), {true, false, false}, false});
        return Reconnect::givenUp;
    }
    if (n.kind == kind::kLinkFailure) {
        const RoutedText repeat = *notificationText(n, textContext());
        show(repeat);
        view_.notified(n, repeat.text);
    }
    const std::string reason =
        describePortFailure(n.kind == kind::kLinkFailure ? err::kNoAnswer : n.value, port);
    if (!reason.empty()) addReport(reason);
    if (n.kind == kind::kError && n.value == err::kPortIo &&
        port.detail == kServerClosedConnection) {
        addReport(text::kServerEndedConnection);
    }
    if (openFailed && port.openFailure.serverBusy && !std::exchange(serverHeldTold_, true)) {
        show({text::kServerPortHeld, {true, true, false}, false});
    }
    show({step->text, {true, true, false}, false});
    // A cancel pressed before or during the wait reaches the new job, which ends at once.
    const bool cancelBefore = job_->cancel;
    const TCmd cmd = n.kind == kind::kLinkFailure ? static_cast<TCmd>(n.value & 0xFF) : cmd_;
    view_.startTimer(step->pauseMs,
                     [this, cancelBefore, cmd] { startJob(cmd, cancelBefore || job_->cancel); });
    return Reconnect::started;
}

void JobController::linkFailed(const Notification& n) {
    const Reconnect reconnect = reconnectAfter(n);
    if (reconnect == Reconnect::started) return;
    if (reconnect == Reconnect::cancelled) {
        endForGood(n, errorText(err::kCancelled, view_.portText()), err::kCancelled);
        return;
    }
    if (reconnect == Reconnect::givenUp || !mayRepeat()) {
        const char* gaveUp = logger_.answered ? text::kGaveUpLink : text::kGaveUpNoAnswer;
        endForGood(n, {format(gaveUp, repeatCount(repeats_).c_str()), {true, true, true}, true},
                   err::kNoAnswer);
        return;
    }
    const RoutedText text = *notificationText(n, textContext());
    show(text);
    view_.notified(n, text.text);
    const TCmd cmd = static_cast<TCmd>(n.value & 0xFF);
    const bool cancelBefore = job_->cancel;
    view_.startTimer(kLinkFailureRepeatDelayMs, [this, cmd, cancelBefore] {
        // The window stays responsive during the wait, so a Cancel pressed meanwhile
        // must reach the new job as well as one pressed before.
        startJob(cmd, cancelBefore || job_->cancel);
    });
}

}  // namespace vantrel
