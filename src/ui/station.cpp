#include "ui/station.hpp"

#include <algorithm>
#include <utility>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/signature.hpp"
#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "ui/captions.hpp"
#include "ui/inventory.hpp"
#include "ui/job_controller.hpp"
#include "ui/job_runs.hpp"
#include "ui/job_view.hpp"
#include "ui/logger_summary.hpp"
#include "ui/port_check.hpp"
#include "ui/port_file.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The log's firmware column: what the job wrote, or would have: a file by its name, SHA-256 and
// signature, a built-in image by its number and version once the job chose one.
std::string firmwareOfFile(const LoadedImage& file) {
    return shownText(firmwareFileLine(file) + ", " + signatureSummary(file.signature));
}

std::string firmwareOfJob(const JobController& controller) {
    if (const SharedFirmware& file = controller.jobFile()) return firmwareOfFile(*file);
    const int32_t source = controller.firmwareSelection();
    if (source < 1) return "built-in images";
    return format("built-in image %d (V%s)", static_cast<int>(source),
                  versionOfSource(nullptr, source).c_str());
}

constexpr const char* kWaitingForPort = "waiting for the port";

std::string loggersToWriteText(int sure, int perhaps) {
    const int most = sure + perhaps;
    return format("Update all writes %s%d logger%s.", perhaps > 0 ? "up to " : "", most,
                  most == 1 ? "" : "s");
}

// state | words | colour
struct StateRow {
    RowState state;
    const char* words;
    uint32_t colour;
};
// Indexed by the value of RowState, not searched: the entries must stand in the order of the
// enumerators, and a new state needs its entry at the same place.
constexpr StateRow kStates[] = {
    {RowState::waiting, "waiting", 0x606060},     {RowState::identifying, "identifying", 0x1565C0},
    {RowState::writing, "writing", 0x1565C0},     {RowState::formatting, "formatting", 0x1565C0},
    {RowState::passed, "passed", 0x2E7D32},       {RowState::failed, "failed", 0xC62828},
    {RowState::cancelled, "cancelled", 0xB35C00},
};

const StateRow& stateRow(RowState state) {
    return kStates[static_cast<size_t>(state)];
}

RowState endState(int code) {
    if (code == exitcode::kSuccess) return RowState::passed;
    if (code == err::kCancelled) return RowState::cancelled;
    return RowState::failed;
}

}  // namespace

const char* rowStateText(RowState state) {
    return stateRow(state).words;
}

uint32_t rowStateColour(RowState state) {
    return stateRow(state).colour;
}

// With "1.2" before and "1.3" after, both are shown with the arrow between them; a run without a
// version after shows "1.2" and the arrow, and a row at rest shows "1.2" alone.
std::string versionColumn(const StationRow& row) {
    if (row.versionBefore.empty()) return row.versionAfter;
    if (!row.versionAfter.empty()) return row.versionBefore + " \u2192 " + row.versionAfter;
    return row.inRun ? row.versionBefore + " \u2192" : row.versionBefore;
}

// After a look the row is waiting again, and what the look found to offer says more than
// "waiting". Without an offer the plain state word stays.
std::string stateColumn(const StationRow& row) {
    if (row.state == RowState::waiting && !row.inRun && row.offer) return offerWords(*row.offer);
    return rowStateText(row.state);
}

std::string rowSummary(const StationRow& row) {
    std::string out = shownText(row.port);
    for (const std::string& part : {row.loggerClass, versionColumn(row), stateColumn(row)}) {
        if (!part.empty()) out += ", " + part;
    }
    if (row.inRun && row.state != RowState::identifying) out += format(" %d%%", row.progress);
    if (!row.signedAs.empty()) out += ", " + row.signedAs;
    return out;
}

std::string reportCaption(const StationRow& row) {
    return std::string(caption::kReport) + " \u2013 " + shownText(row.port);
}

std::string nextFirmwareText(const std::vector<SharedFirmware>& files) {
    if (files.empty()) return "Next job: built-in images";
    std::string text = "Next job: ";
    for (size_t i = 0; i < files.size(); ++i) {
        text += (i > 0 ? ", \"" : "\"") + files[i]->path + "\" (SHA-256 " +
                files[i]->hash.substr(0, 8) + ")";
    }
    return text;
}

bool stationOffersFile(const ProgramOptions& options) {
    return options.fileMode == 2;
}

std::string countersText(const StationCounters& c) {
    return format("Passed: %d   Failed: %d   Running: %d", c.passed, c.failed, c.running);
}

// One port: its row, its job logic with its own job state, and the job logic's view.
class Station::PortJob : public JobView {
  public:
    PortJob(Station& station, const std::string& port, bool given)
        : station_(station),
          controller(*this, [this] { return station_.setup_.environment(row.port); }) {
        row.port = port;
        row.given = given;
        controller.setOptions(station.setup_.options);
        controller.setMaxRepeats(kDefaultMaxRepeats);
        controller.notifications()->setWakeup(
            [pending = station.pending_, wakeup = station.setup_.wakeup] {
                if (!pending->exchange(true) && wakeup) wakeup();
            });
    }

    // A new logger on the port: nothing of the last one is shown any more.
    void clearResult() {
        row.state = RowState::waiting;
        row.loggerClass.clear();
        row.versionBefore.clear();
        row.versionAfter.clear();
        row.offer.reset();
        row.looking = false;
        row.progress = 0;
        row.message.clear();
        row.exitCode.reset();
        row.report.clear();
    }

    // JobView
    void addReportLine(const std::string& line) override { row.report.push_back(line); }
    void clearReport() override { row.report.clear(); }
    void setStatus(const std::string&) override {}
    void showInfo(const std::string& text) override {
        row.message = controller.activity().messageText(text);
    }
    // The station asks, once for all its rows; a row's own job logic never does.
    void ask(const std::string&, std::function<void(bool)> answer) override { answer(false); }
    void setProgress(int percent) override { row.progress = percent; }
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool running) override {
        if (running) row.state = RowState::identifying;
    }
    void startTimer(int ms, std::function<void()> fire) override {
        station_.view_.startTimer(ms, [alive = std::weak_ptr<bool>(alive), fire = std::move(fire)] {
            if (alive.lock()) fire();
        });
    }
    std::string portText() const override { return row.port; }
    void jobEnded(const JobOutcome& outcome) override { station_.finished(*this, outcome); }
    void notifying(const Notification& n) override {
        if (n.kind == kind::kUpdateStart) row.state = RowState::writing;
        if (n.kind == kind::kFormat) row.state = RowState::formatting;
        const LoggerSummary& logger = controller.notes().logger;
        row.loggerClass = logger.loggerClass;
        row.versionBefore = logger.versionBefore;
    }
    void notified(const Notification&, const std::string&) override { station_.changed(*this); }

    Station& station_;
    StationRow row;
    JobController controller;
    SteadyClock::time_point started;
    bool updateAfterLook = false;  // Update all came while the look was on its way
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// autoUpdate_ and onlyOutdated_ read the member setup_, as the parameter has been moved from by
// then; setup_ therefore has to be declared before them.
Station::Station(StationView& view, StationSetup setup)
    : view_(view),
      setup_(std::move(setup)),
      autoUpdate_(setup_.autoUpdate),
      onlyOutdated_(setup_.onlyOutdated),
      pending_(std::make_shared<std::atomic<bool>>(false)),
      alive_(std::make_shared<bool>(true)) {
    log_.setPath(setup_.logPath);
}

Station::~Station() {
    // Timers of startSoon and lookSoon that are still pending hold weak pointers to this and do
    // nothing from here on.
    alive_.reset();
    cancelAllClicked();
}

void Station::open(const std::vector<std::string>& presentPorts) {
    for (const auto& port : setup_.givenPorts) {
        if (!find(port)) addPortJob(port, true);
    }
    present_ = withGivenPorts(presentPorts);
    for (const auto& port : present_) {
        if (!find(port)) addPortJob(port, false);
        portJobs_[*find(port)]->row.plugged = true;
    }
    view_.rowsChanged();
    if (!log_.check()) view_.logProblemChanged(log_.problem());
    // Every row shows its logger before anything touches it, unless updates start by themselves:
    // then the given ports that are there start at once, the others when they appear.
    for (auto& portJob : portJobs_) firstLook(*portJob);
    view_.countersChanged();
}

// A port the user named that is not there: its row waits for it and says why, in the command
// line's words; the log says so too when it has a row for every look.
void Station::sayWhyAbsent(PortJob& portJob, bool logIt) {
    const std::string why = portProblem(portJob.row.port).message();
    portJob.row.message = why + "; " + kWaitingForPort;
    if (logIt)
        log(portJob, err::kPortNotReady,
            errorText(err::kPortNotReady, portJob.row.port).text + " " + why, "");
    changed(portJob);
}

void Station::firstLook(PortJob& portJob) {
    if (portJob.row.given && !portJob.row.plugged) sayWhyAbsent(portJob, setup_.logLooks);
    if (!autoUpdate_) {
        look(portJob);
    } else if (portJob.row.given && portJob.row.plugged) {
        start(portJob, firmware_);
    }
}

size_t Station::size() const {
    return portJobs_.size();
}

const StationRow& Station::row(size_t index) const {
    return portJobs_.at(index)->row;
}

std::optional<size_t> Station::find(const std::string& port) const {
    for (size_t i = 0; i < portJobs_.size(); ++i) {
        if (portJobs_[i]->row.port == port) return i;
    }
    return std::nullopt;
}

std::optional<size_t> Station::findRow(RowId id) const {
    for (size_t i = 0; i < portJobs_.size(); ++i) {
        if (portJobs_[i]->row.id == id) return i;
    }
    return std::nullopt;
}

StationControls Station::controls() const {
    StationControls c;
    c.updateAll =
        !closing_ && std::any_of(portJobs_.begin(), portJobs_.end(), [this](const auto& portJob) {
            return wanted(*portJob) || portJob->row.looking;
        });
    c.cancelAll = counters_.running > 0;
    c.fileShown = stationOffersFile(setup_.options);
    // Running jobs keep the file they started with: a new one reaches only the rows it starts.
    c.file = c.fileShown && !closing_;
    c.autoUpdate = autoUpdate_;
    c.onlyOutdated = onlyOutdated_;
    c.nextFirmware = nextFirmwareText(filesOf(firmware_));
    return c;
}

RowControls Station::controls(size_t index) const {
    const StationRow& row = portJobs_.at(index)->row;
    RowControls c;
    c.update = row.plugged && !row.inRun && !closing_;
    c.cancel = row.inRun;
    c.report = !row.report.empty();
    if (!row.inRun && row.state != RowState::passed) c.message = row.message;
    return c;
}

std::optional<size_t> Station::indexOf(const PortJob& portJob) const {
    for (size_t i = 0; i < portJobs_.size(); ++i) {
        if (portJobs_[i].get() == &portJob) return i;
    }
    return std::nullopt;
}

std::string Station::activityText(size_t index) const {
    const PortJob& portJob = *portJobs_.at(index);
    if (!portJob.row.inRun) return {};
    return portJob.controller.activityText(SteadyClock::now());
}

Station::PortJob& Station::addPortJob(const std::string& port, bool given) {
    portJobs_.push_back(std::make_unique<PortJob>(*this, port, given));
    portJobs_.back()->row.id = ++lastRowId_;
    return *portJobs_.back();
}

Status Station::addPort(const std::string& typed) {
    const std::string port = portNameOn(typed);
    if (port.empty()) return Status::success();
    const Status added = addGivenPorts({port});
    return added.ok() ? added : Status::failure(added.code(), shownText(added.message()));
}

Status Station::addPortsFromFile(const std::string& path) {
    const Result<PortNames> file = readPortFileAt(path);
    if (!file.ok())
        return Status::failure(file.status().code(), shownText(file.status().message()));
    const Status added = addGivenPorts(*file);
    if (added.ok()) return added;
    return Status::failure(added.code(), shownText("\"" + path + "\": " + added.message()));
}

Status Station::givenPortProblem(const std::string& port,
                                 const std::vector<std::string>& earlier) const {
    if (Status problem = portNameProblem(port); !problem.ok()) return problem;
    const auto namedTwice = [&] { return usageError(portNamedTwice(port)); };
    for (const auto& portJob : portJobs_) {
        if (samePort(portJob->row.port, port)) return namedTwice();
    }
    for (const auto& other : earlier) {
        if (samePort(other, port)) return namedTwice();
    }
    // "10.0.0.7:4001": the command line would look for a device of that name and say which
    // network port was perhaps meant.
    if (!bareServerHint(port).empty() && !portPresent(port)) return portProblem(port);
    return Status::success();
}

Status Station::addGivenPorts(const std::vector<std::string>& ports) {
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::vector<std::string> earlier(ports.begin(), ports.begin() + i);
        if (Status problem = givenPortProblem(ports[i], earlier); !problem.ok()) return problem;
    }
    for (const auto& port : ports) {
        setup_.givenPorts.push_back(port);
        PortJob& portJob = addPortJob(port, true);
        if (setup_.givenPortPresent(port)) {
            present_.push_back(port);
            portJob.row.plugged = true;
        }
    }
    view_.rowsChanged();
    for (const auto& port : ports) firstLook(*portJobs_[*find(port)]);
    view_.countersChanged();
    return Status::success();
}

std::vector<std::string> Station::withGivenPorts(std::vector<std::string> ports) const {
    // Given ports need not be in the list handed in, a network port for one; those that are there
    // are added so that they do not count as departed.
    for (const auto& port : setup_.givenPorts) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end() &&
            setup_.givenPortPresent(port))
            ports.push_back(port);
    }
    return ports;
}

void Station::portsPresent(const std::vector<std::string>& usbPorts) {
    // Only differences are acted on: with A and B present before and B and C now, A departs, C
    // arrives and B is left alone, along with any job on it.
    const std::vector<std::string> ports = withGivenPorts(usbPorts);
    std::vector<std::string> departed, arrived;
    for (const auto& port : present_) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) departed.push_back(port);
    }
    for (const auto& port : ports) {
        if (std::find(present_.begin(), present_.end(), port) == present_.end())
            arrived.push_back(port);
    }
    present_ = ports;
    for (const auto& port : departed) portDeparted(port);
    for (const auto& port : arrived) portArrived(port);
    if (!departed.empty() || !arrived.empty()) view_.rowsChanged();
}

void Station::portArrived(const std::string& port) {
    const auto index = find(port);
    PortJob& portJob = index ? *portJobs_[*index] : addPortJob(port, false);
    portJob.row.plugged = true;
    portJob.row.passedWhilePlugged = false;
    // A failure stays on its row until the row's next job: a logger that reset after it, and so
    // came back, must not wipe out why.
    const bool failed = portJob.row.exitCode && *portJob.row.exitCode != exitcode::kSuccess;
    if (!portJob.row.inRun && !failed) portJob.clearResult();
    if (autoUpdate_) {
        startSoon(portJob);
    } else if (!failed) {
        lookSoon(portJob);
    }
}

void Station::portDeparted(const std::string& port) {
    const auto index = find(port);
    if (!index) return;
    PortJob& portJob = *portJobs_[*index];
    portJob.row.plugged = false;
    portJob.row.passedWhilePlugged = false;
    // A job on its way ends by itself (the port is gone: code 11). A logger that did not pass
    // may be left half-written: its row stays to say so until the port comes back.
    const bool failed = portJob.row.exitCode && *portJob.row.exitCode != exitcode::kSuccess;
    if (!portJob.row.given && !portJob.row.inRun && !failed)
        portJobs_.erase(portJobs_.begin() + static_cast<long>(*index));
}

bool Station::startable(const PortJob& portJob) const {
    return portJob.row.plugged && !portJob.row.inRun && !portJob.row.passedWhilePlugged;
}

void Station::startSoon(PortJob& portJob) {
    view_.startTimer(setup_.settleMs, [this, station = std::weak_ptr<bool>(alive_),
                                       alive = std::weak_ptr<bool>(portJob.alive), &portJob] {
        if (!station.lock() || !alive.lock()) return;
        if (autoUpdate_ && startable(portJob)) start(portJob, firmware_);
    });
}

// The logger stays as it is: only its application's (or bootloader's) identity is read.
void Station::look(PortJob& portJob) {
    if (portJob.row.inRun || !portJob.row.plugged || closing_) return;
    portJob.clearResult();
    portJob.row.inRun = portJob.row.looking = true;
    portJob.started = SteadyClock::now();
    portJob.controller.setScope({true, false});
    portJob.controller.prepareJobs(filesOf(firmware_));
    portJob.controller.startJob(TCmd::tCMD0);
    changed(portJob);
}

void Station::lookSoon(PortJob& portJob) {
    view_.startTimer(setup_.settleMs, [this, station = std::weak_ptr<bool>(alive_),
                                       alive = std::weak_ptr<bool>(portJob.alive), &portJob] {
        if (station.lock() && alive.lock()) look(portJob);
    });
}

void Station::lookFinished(PortJob& portJob, const JobOutcome& outcome) {
    const int code = outcome.code;
    StationRow& row = portJob.row;
    row.inRun = row.looking = false;
    row.state = RowState::waiting;
    row.offer = code == exitcode::kSuccess ? offerFor(outcome.logger, portJob.controller.jobFile())
                                           : std::nullopt;
    // An application's answer needs no words below the row; a bootloader's note and a port
    // that could not be read do.
    if (row.offer) row.message.clear();
    if (setup_.logLooks) log(portJob, code, row.offer ? offerWords(*row.offer) : row.message, "");
    changed(portJob);
    if (std::exchange(portJob.updateAfterLook, false) && wanted(portJob)) start(portJob, firmware_);
}

std::vector<SharedFirmware> Station::filesOf(int32_t firmware) const {
    return firmware == kLoadedFile ? setup_.firmware->files() : std::vector<SharedFirmware>{};
}

bool Station::start(PortJob& portJob, int32_t firmware) {
    if (portJob.row.inRun || closing_) return false;
    portJob.clearResult();
    portJob.row.inRun = true;
    portJob.started = SteadyClock::now();
    portJob.controller.setScope({false, onlyOutdated_});
    // The file on the shelf now: one loaded later (here or in the main window) is the next job's.
    const std::vector<SharedFirmware> files = filesOf(firmware);
    portJob.row.firmware.clear();
    portJob.row.signedAs.clear();
    for (const SharedFirmware& file : files) {
        portJob.row.firmware +=
            (portJob.row.firmware.empty() ? "" : "; ") + shownText(firmwareOfFile(*file));
        if (!file->signature.good()) continue;
        portJob.row.signedAs += (portJob.row.signedAs.empty() ? "" : "; ") +
                                shownText(signedFirmwareText(file->signature));
    }
    if (files.empty()) portJob.row.firmware = "built-in images";
    portJob.controller.prepareJobs(files);
    portJob.controller.startJob(TCmd::tCMD0);
    recount();
    changed(portJob);
    view_.countersChanged();
    return true;
}

bool Station::wanted(const PortJob& portJob) const {
    return startable(portJob) && !(onlyOutdated_ && portJob.row.offer == Offer::upToDate);
}

// A row whose look is on its way is started when the look has ended, if it is wanted then.
bool Station::startWanted() {
    bool any = false;
    for (auto& portJob : portJobs_) {
        if (wanted(*portJob)) {
            any = start(*portJob, firmware_) || any;
        } else if (portJob->row.looking) {
            portJob->updateAfterLook = any = true;
        }
    }
    return any;
}

bool Station::updateAllClicked() {
    if (asking_ || !controls().updateAll) return false;
    const char* question = updateQuestion(setup_.options);
    if (!question) return updateAll();
    auto started = std::make_shared<bool>(false);
    auto late = std::make_shared<bool>(false);
    asking_ = true;
    view_.ask(updateAllCount() + "\r\n" + question, whileAlive([this, started, late](bool yes) {
                  asking_ = false;
                  // What was startable when asked may have started, gone or ended since.
                  const bool now = yes && updateAll();
                  if (!*late) *started = now;
              }));
    *late = true;
    return *started;
}

bool Station::updateAll() {
    if (closing_ || !controls().updateAll) return false;
    firmware_ = kNoFirmware;
    logAbsentGivenPorts();
    return startWanted();
}

// Update all reaches every row but these: each gets its line in the log, as a port that is not
// there gets its exit 10 on the command line.
void Station::logAbsentGivenPorts() {
    for (auto& portJob : portJobs_) {
        if (portJob->row.given && !portJob->row.plugged && !portJob->row.inRun)
            sayWhyAbsent(*portJob, true);
    }
}

// "Update all writes 3 loggers." above the question: the one answer is for all of them. A row
// whose look is on its way may turn out not to need the update: "up to".
std::string Station::updateAllCount() const {
    int sure = 0, perhaps = 0;
    for (const auto& portJob : portJobs_) {
        if (wanted(*portJob)) {
            ++sure;
        } else if (portJob->row.looking) {
            ++perhaps;
        }
    }
    return loggersToWriteText(sure, perhaps);
}

// A refused file is logged with the reason, and with its signature's state when that refused it.
Result<SharedFirmware> Station::loadFileForAll(const std::string& path) {
    CheckedFirmware loaded = loadCheckedFirmware(path, setup_.options.signature);
    if (loaded.file.ok()) return std::move(loaded.file);
    const std::string reason = shownText(loaded.file.status().message());
    std::string firmware = "Firmware file " + inQuotes(path);
    if (loaded.refusedForSignature()) firmware += ": signature " + signatureState(loaded.signature);
    logRefusedFile(firmware, reason);
    return Status::failure(loaded.file.status().code(), reason);
}

FileOutcome Station::fileChosen(const std::vector<std::string>& paths) {
    std::vector<SharedFirmware> files;
    for (const std::string& path : paths) {
        Result<SharedFirmware> file = loadFileForAll(path);
        if (!file.ok()) return {false, file.status().message()};
        files.push_back(std::move(file).value());
    }
    if (files.empty()) return {};
    sortNewestFirst(files);
    // Running jobs hold the file they were started with: a new one only reaches the next jobs.
    setup_.firmware->put(std::move(files));
    firmware_ = kLoadedFile;
    return {startWanted(), {}};
}

FileOutcome Station::fileChosen(const std::string& path) {
    return path.empty() ? FileOutcome{} : fileChosen(std::vector<std::string>{path});
}

void Station::cancelAllClicked() {
    for (auto& portJob : portJobs_) {
        portJob->updateAfterLook = false;
        if (portJob->row.inRun) portJob->controller.cancelClicked();
    }
}

bool Station::updateClicked(size_t index) {
    if (asking_ || !controls(index).update) return false;
    const char* question = updateQuestion(setup_.options);
    if (!question) return start(*portJobs_.at(index), firmware_);
    // The row is found again by its id: rows may come and go before a late answer.
    auto started = std::make_shared<bool>(false);
    auto late = std::make_shared<bool>(false);
    asking_ = true;
    view_.ask(question,
              whileAlive([this, started, late, id = portJobs_.at(index)->row.id](bool yes) {
                  asking_ = false;
                  const auto row = findRow(id);
                  if (!yes || closing_ || !row || !controls(*row).update) return;
                  const bool now = start(*portJobs_.at(*row), firmware_);
                  if (!*late) *started = now;
              }));
    *late = true;
    return *started;
}

void Station::cancelClicked(size_t index) {
    PortJob& portJob = *portJobs_.at(index);
    if (portJob.row.inRun) portJob.controller.cancelClicked();
}

bool Station::closeRequested() {
    if (!jobsRunning()) return true;
    if (closing_ || asking_) return false;
    asking_ = true;
    view_.ask(question::kCloseDuringJob, whileAlive([this](bool yes) {
                  asking_ = false;
                  // Jobs that ended while the question was open leave nothing to wait for:
                  // closeNow() follows at once.
                  if (yes && !closing_) stopForClose();
              }));
    return false;
}

void Station::stopForClose() {
    // Set before the cancels, so that no look or job can start while the others are ending.
    closing_ = true;
    cancelAllClicked();
    if (!jobsRunning()) view_.closeNow();
}

bool Station::pump(int limit) {
    pending_->store(false);
    bool more = false;
    for (size_t i = 0; i < portJobs_.size(); ++i) {
        more = portJobs_[i]->controller.pump(limit) == limit || more;
    }
    return more;
}

void Station::setLogPath(const std::string& path) {
    log_.setPath(path);
    log_.check();
    view_.logProblemChanged(log_.problem());
}

void Station::finished(PortJob& portJob, const JobOutcome& outcome) {
    if (portJob.row.looking) {
        lookFinished(portJob, outcome);
        return;
    }
    const int code = outcome.code;
    StationRow& row = portJob.row;
    row.inRun = false;
    row.exitCode = code;
    row.state = endState(code);
    row.versionAfter = code == exitcode::kSuccess && !outcome.versionAfter.empty()
                           ? outcome.versionAfter
                           : versionAfterJob(code, outcome.logger, portJob.controller);
    row.firmware = firmwareOfJob(portJob.controller);
    if (outcome.ending == err::kUpToDate) row.offer = Offer::upToDate;
    row.passedWhilePlugged = code == exitcode::kSuccess && row.plugged;
    ++(code == exitcode::kSuccess ? counters_.passed : counters_.failed);
    recount();

    log(portJob, code, row.message, row.versionAfter);
    changed(portJob);
    view_.countersChanged();
    if (const auto index = indexOf(portJob)) view_.jobFinished(*index, code);
    if (closing_ && !jobsRunning()) view_.closeNow();
}

void Station::log(const PortJob& portJob, int code, const std::string& result,
                  const std::string& after) {
    const std::string before = log_.problem();
    LogEntry entry;
    entry.time = isoTimestamp(std::time(nullptr));
    entry.port = portJob.row.port;
    entry.loggerClass = portJob.row.loggerClass;
    entry.versionBefore = portJob.row.versionBefore;
    entry.versionAfter = after;
    entry.result = result;
    entry.exitCode = code;
    entry.seconds = std::chrono::duration<double>(SteadyClock::now() - portJob.started).count();
    entry.firmware = portJob.row.firmware;
    log_.append(entry);
    if (log_.problem() != before) view_.logProblemChanged(log_.problem());
}

// A file that was refused leaves its row in the log too, without a port: the log is where a
// line's supervisor sees that someone tried to write it.
void Station::logRefusedFile(const std::string& firmware, const std::string& reason) {
    const std::string before = log_.problem();
    LogEntry entry;
    entry.time = isoTimestamp(std::time(nullptr));
    entry.result = reason;  // csvLine puts it on one line
    entry.exitCode = exitcode::kFirmwareFile;
    entry.firmware = firmware;
    log_.append(entry);
    if (log_.problem() != before) view_.logProblemChanged(log_.problem());
}

void Station::recount() {
    // A look at a logger is no job of the counters.
    counters_.running =
        static_cast<int>(std::count_if(portJobs_.begin(), portJobs_.end(), [](const auto& portJob) {
            return portJob->row.inRun && !portJob->row.looking;
        }));
}

void Station::changed(const PortJob& portJob) {
    if (const auto index = indexOf(portJob)) view_.rowChanged(*index);
}

}  // namespace vantrel
