#include "cli/run.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "cli/console.hpp"
#include "cli/firmware_files.hpp"
#include "cli/output_file.hpp"
#include "cli/summary.hpp"
#include "cli/terminal_view.hpp"
#include "firmware/trusted_keys.hpp"
#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "link/port_trace.hpp"
#include "link/serial_port.hpp"
#include "ui/job_activity.hpp"
#include "ui/job_controller.hpp"
#include "ui/job_runs.hpp"
#include "ui/logger_note.hpp"
#include "ui/options.hpp"
#include "ui/port_check.hpp"
#include "ui/port_list.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

// One port of a run: its view and its job logic (which keeps what its worker says about the port).
struct TerminalJob final : QueuedJob {
    std::unique_ptr<TerminalView> view;
    std::unique_ptr<JobController> controller;
    std::function<void(TerminalJob&)> starter;  // makes and starts the job logic

    JobController* jobLogic() override { return controller.get(); }
    std::optional<int> finishedCode() const override { return view->finishedCode(); }
    void start() override { starter(*this); }
    void endUnstarted(int code) override {
        view->endWithoutJob(code, errorText(code, view->portText()).text);
    }
    int runDueTimers(int idleMs) override { return view->runDueTimers(idleMs); }
};

// What one run needs between its steps.
struct Run {
    Arguments args;
    std::vector<std::string> ports;
    ProgramOptions options;             // the program options, for every port's jobs
    SharedFirmware file;                // the newest of `files`; null: the built-in images
    std::vector<SharedFirmware> files;  // --file and --firmware-dir, checked
    std::unique_ptr<TerminalOutput> out;
    std::shared_ptr<PortTrace> trace;
    std::vector<TerminalJob> runs;
    FirmwareRefusal refusal;  // of the firmware file refused at the start
};

// A second interrupt: the program ends without waiting for its workers, once it has said how.
bool abandoned() {
    return console::interrupts() > 1;
}

// The environment of a job: the trace, and the TLS settings of a network port.
WorkerEnvironment jobEnvironment(const std::shared_ptr<PortTrace>& trace, const TlsSettings& tls) {
    WorkerEnvironment env;
    env.openPort = [tls](const std::string& name, uint32_t baud, PortOpenResult* why) {
        return isNetworkPortName(name) ? openNetworkPort(name, baud, why, tls)
                                       : openComPort(name, baud, why);
    };
    if (trace) env.openPort = tracedOpener(trace, env.openPort);
    return env;
}

std::vector<std::string> portsToUpdate(const Arguments& args) {
    if (args.allPorts) {
        auto ports = getComPorts();
        return ports.empty() ? std::vector<std::string>{""} : ports;
    }
    if (!args.ports.empty()) return args.ports;
    const auto ports = getComPorts();
    return {ports.empty() ? std::string() : ports.front()};
}

// The ending of a run stopped before its jobs.
Ending endingAtStart(const Run& run, const Status& stopped) {
    if (stopped.code() != exitcode::kFirmwareFile) {
        // The inventory names the ports as the command line gave them.
        return refusedEnding(stopped, run.args.inventory ? run.args.ports : run.ports,
                             run.args.jsonNamed);
    }
    return firmwareRefusedEnding(run.refusal, run.ports, run.out->options().json);
}

Status applyProgramOptions(Run& run) {
    const Arguments& args = run.args;
    const bool internal = isInternalMode();
    // A script is told that its option would do nothing.
    if (Status problem = programOptionsProblem(args.programOptions, internal); !problem.ok())
        return problem;
    run.options = applyOptions(args.programOptions, internal);
    run.options.settings.allowOlder = args.allowOlder;
    if (!internal && (!args.files.empty() || args.infoOnly)) {
        return usageError(std::string(args.files.empty() ? "--info-only" : "--file") +
                          " is only available in internal mode");
    }
    return {};
}

// One port under two spellings (`./lg` and its full path) would be opened by two jobs, the
// second finding it held by the first.
Status checkPortsNamedOnce(const std::vector<std::string>& ports) {
    for (auto port = ports.begin(); port != ports.end(); ++port) {
        const auto earlier = std::find_if(
            ports.begin(), port, [&](const std::string& other) { return samePort(other, *port); });
        if (earlier == port) continue;
        return usageError("the port \"" + *port + "\" is named twice" +
                          (*earlier == *port ? "" : " (also as \"" + *earlier + "\")"));
    }
    return {};
}

TerminalOptions terminalOptions(const Arguments& args, size_t portCount) {
    TerminalOptions options;
    options.assumeYes = args.yes;
    options.json = args.json;
    options.progressBar = console::isTerminal(2);
    options.canAsk = console::isTerminal(0);
    options.prefixPorts = portCount > 1;
    return options;
}

// The trusted keys before the file: a key that cannot be read is a mistake in the set-up.
Status readTrustedKeys(Run& run) {
    Result<SignaturePolicy> policy =
        makeSignaturePolicy(run.args.trustedKeys, run.args.requireSignature);
    if (!policy.ok()) return policy.status();
    run.options.signature = std::move(policy).value();
    return {};
}

// The file first: a bad file (or one without a trusted signature) must not get as far as the
// question, let alone the logger.
Status checkFirmwareFile(Run& run) {
    if (run.args.files.empty()) return {};
    for (const std::string& path : run.args.files) {
        Result<SharedFirmware> file = loadFirmwareFile(path, run.options.signature, &run.refusal);
        if (!file.ok()) return file.status();
        run.files.push_back(std::move(file).value());
    }
    sortNewestFirst(run.files);
    run.file = run.files.front();
    return {};
}

// Output that cannot be written is exit 5 also at the start: the same cause as a disk that
// fills during the run, and nothing has been sent to a logger yet.
Status cannotWrite(const std::string& what, const std::string& path, const char* reason = nullptr) {
    return Status::failure(exitcode::kOutput, "cannot write the " + what + " \"" + path + "\": " +
                                                  (reason ? reason : std::strerror(errno)));
}

Status openReport(Run& run) {
    const Arguments& args = run.args;
    if (args.reportFile.empty()) return {};
    if (Status path = checkReportPath(args, run.ports); !path.ok()) return path;
    const console::PipeGuard pipe(args.reportFile);
    if (pipe.noReader()) return cannotWrite("report", args.reportFile, console::kNoReader);
    if (Status opened = run.out->openReport(args.reportFile, reportHeader(args, run.ports));
        !opened.ok())
        return cannotWrite("report", args.reportFile, opened.message().c_str());
    return {};
}

Status openTrace(Run& run) {
    const Arguments& args = run.args;
    if (args.traceFile.empty()) return {};
    if (Status path = checkTracePath(args, run.ports); !path.ok()) return path;
    const console::PipeGuard pipe(args.traceFile);
    if (pipe.noReader()) return cannotWrite("trace", args.traceFile, console::kNoReader);
    errno = 0;
    run.trace = std::make_shared<PortTrace>(args.traceFile);
    if (!run.trace->ok()) return cannotWrite("trace", args.traceFile);
    return {};
}

// What an update and an inventory do before they touch a port, in this order: the program
// options, the ports, the output, the keys, the file, the report and the trace. The inventory
// reads the keys and refuses a file as the update does (it takes no report).
Status takeStartSteps(Run& run, const TerminalOptions& output) {
    if (Status options = applyProgramOptions(run); !options.ok()) return options;
    if (Status ports = checkPortsNamedOnce(run.ports); !ports.ok()) return ports;
    run.out = std::make_unique<TerminalOutput>(output);
    for (const auto step : {readTrustedKeys, checkFirmwareFile, openReport, openTrace}) {
        if (Status status = step(run); !status.ok()) return status;
    }
    return {};
}

void makePortRuns(Run& run) {
    for (const auto& port : run.ports) {
        TerminalJob terminalJob;
        terminalJob.view = std::make_unique<TerminalView>(*run.out, port);
        terminalJob.view->setReadInfoOnly(run.args.infoOnly);
        if (run.file) terminalJob.view->setFirmwareSignature(run.file->signature);
        run.runs.push_back(std::move(terminalJob));
    }
}

// Each port is looked at (not opened) before the question; true when any can be updated.
bool lookAtPorts(Run& run) {
    bool anyReady = false;
    for (auto& terminalJob : run.runs) {
        TerminalView& view = *terminalJob.view;
        const Status problem = portProblem(view.portText());
        if (problem.ok()) {
            anyReady = true;
            continue;
        }
        view.endWithoutJob(problem.code(), errorText(problem.code(), view.portText()).text,
                           problem.message());
        view.explainPortFailure();
    }
    return anyReady;
}

enum class Answer { yes, no, cannotAsk };

Answer askQuestion(Run& run) {
    const char* question = run.file ? nullptr : updateQuestion(run.options);
    // Ctrl-C at the question is counted (not fatal): it is a No.
    console::installInterruptHandler();
    if (!question || run.out->confirm(question)) return Answer::yes;
    return run.out->questionRefused() ? Answer::cannotAsk : Answer::no;
}

void endDeclined(Run& run) {
    for (auto& terminalJob : run.runs) {
        if (!terminalJob.view->finishedCode())
            terminalJob.view->endWithoutJob(exitcode::kDeclined, text::kNothingChanged);
    }
}

void startJob(Run& run, TerminalJob& terminalJob) {
    terminalJob.controller = std::make_unique<JobController>(
        *terminalJob.view,
        [trace = run.trace, tls = run.args.tls] { return jobEnvironment(trace, tls); });
    JobController& controller = *terminalJob.controller;
    controller.setOptions(run.options);
    controller.setMaxRepeats(run.args.maxRepeats);
    controller.setNetworkPatience(run.args.networkPatience);
    controller.setScope({run.args.inventory, run.args.onlyOutdated});
    terminalJob.view->setTimeLeft(
        [&controller] { return controller.secondsLeft(std::chrono::steady_clock::now()); });
    // The worker wrote the diagnostics before its final notification.
    terminalJob.view->setPortReason([&controller](int code) {
        return shownText(describePortFailure(code, controller.activity().diagnostics()));
    });
    controller.prepareJobs(run.files);
    controller.startJob(TCmd::tCMD0);
}

// The jobs still running when the program is abandoned end as "Interrupted.", with where their
// logger was left; the lock files of their ports go with the program, as a closed port's do.
void endAbandonedJobs(std::vector<TerminalJob>& runs) {
    for (auto& run : runs) {
        if (run.view->finishedCode()) continue;
        std::string text = console::kInterrupted;
        if (const char* note = run.controller ? loggerNote(run.controller->loggerStep()) : nullptr)
            text += std::string("\r\n") + note;
        run.view->endWithoutJob(console::kInterruptedExit, text);
        removeOwnPortLock(run.view->portText());
    }
}

// Starts the jobs, at most --jobs at once, and waits until every job (with its repeats) has
// ended, handling notifications and Ctrl-C.
void waitForJobs(Run& run) {
    std::vector<QueuedJob*> all;
    for (auto& terminalJob : run.runs) {
        terminalJob.starter = [&run](TerminalJob& started) { startJob(run, started); };
        all.push_back(&terminalJob);
    }
    runJobs(
        all, run.args.jobs, [] { return console::interrupts() > 0; }, abandoned);
    if (abandoned()) endAbandonedJobs(run.runs);
    for (auto& terminalJob : run.runs) terminalJob.view->explainPortFailure();
}

PortResult resultOf(const TerminalJob& run) {
    const TerminalView& view = *run.view;
    PortResult result{view.portText(), view.outcome(), view.logger(), "-", view.seconds()};
    if (view.finishedCode() == exitcode::kSuccess && run.controller) {
        result.versionAfter =
            !view.outcome()->versionAfter.empty()
                ? view.outcome()->versionAfter
                : versionAfterJob(exitcode::kSuccess, view.logger(), *run.controller);
    }
    return result;
}

Ending finishUpdateRun(Run& run) {
    std::vector<PortResult> results;
    for (const auto& terminalJob : run.runs) results.push_back(resultOf(terminalJob));
    return finishUpdate(*run.out, results, run.trace.get(), abandoned());
}

Ending finishInventoryRun(Run& run) {
    std::vector<InventoryRow> rows;
    for (const auto& terminalJob : run.runs) {
        const TerminalView& v = *terminalJob.view;
        rows.push_back(inventoryRow(v.portText(), v.logger(),
                                    v.finishedCode().value_or(exitcode::kFatal), v.portReasonText(),
                                    run.files));
    }
    return finishInventory(*run.out, rows, run.file ? kLoadedFile : kNoFirmware, run.args.csv,
                           run.ports, abandoned());
}

// After its jobs: an abandoned run's workers may still use the jobs, which go with the ending.
Ending afterJobs(const std::shared_ptr<Run>& run, Ending ending) {
    if (abandoned()) ending.abandonedRun = run;
    return ending;
}

}  // namespace

Ending runUpdate(const Arguments& args) {
    const auto run = std::make_shared<Run>();
    run->args = args;
    run->ports = portsToUpdate(args);
    if (Status stopped = takeStartSteps(*run, terminalOptions(args, run->ports.size()));
        !stopped.ok())
        return endingAtStart(*run, stopped);
    makePortRuns(*run);
    if (!lookAtPorts(*run)) return finishUpdateRun(*run);
    switch (askQuestion(*run)) {
        case Answer::yes:
            break;
        case Answer::cannotAsk:
            return endingAtStart(
                *run, usageError("not confirmed: answer the question on a terminal or pass --yes"));
        case Answer::no:
            endDeclined(*run);
            return finishUpdateRun(*run);
    }
    waitForJobs(*run);
    return afterJobs(run, finishUpdateRun(*run));
}

Ending runInventory(const Arguments& args) {
    const auto run = std::make_shared<Run>();
    run->args = args;
    run->ports = portsToUpdate(args);
    TerminalOptions output = terminalOptions(args, run->ports.size());
    output.quiet = true;
    output.progressBar = false;
    if (Status stopped = takeStartSteps(*run, output); !stopped.ok())
        return endingAtStart(*run, stopped);
    makePortRuns(*run);
    lookAtPorts(*run);
    console::installInterruptHandler();
    waitForJobs(*run);
    return afterJobs(run, finishInventoryRun(*run));
}

}  // namespace vantrel
