// vantrel-update: updates a Vantrel logger's firmware from a terminal or a script.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/terminal_view.hpp"
#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/trusted_keys.hpp"
#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "link/port_trace.hpp"
#include "link/serial_port.hpp"
#include "link/standard_streams.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/firmware_overview.hpp"
#include "ui/job_controller.hpp"
#include "ui/logger_summary.hpp"
#include "ui/options.hpp"
#include "ui/port_check.hpp"
#include "ui/port_list.hpp"
#include "ui/texts.hpp"
#include "vantrel_version.hpp"

namespace vantrel {
namespace {

constexpr int kPollMs = 100;  // how often the waiting loop looks at Ctrl-C

struct Arguments {
    std::vector<std::string> ports;
    bool allPorts = false;
    bool yes = false;
    std::string file;
    bool infoOnly = false;
    int maxRepeats = kDefaultMaxRepeats;
    std::string reportFile;
    std::string traceFile;
    bool json = false;
    bool listPorts = false;
    bool firmwareInfo = false;
    std::string firmwareInfoFile;
    std::optional<int> exportFirmware;
    std::vector<std::string> programOptions;
    std::vector<std::string> trustedKeys;
    bool requireSignature = false;
};

const char* kSeveralPortsHelp =
    R"(Several ports (--port more than once, or --all) are updated at once, each by its own job; the
question is asked once. The exit status is 0 when every port succeeded, the code of the failures
when they all failed alike, else 6. A failed write of the output or the report turns 0 into 5 and
leaves a failure's code as it is.)";

int fail(const std::string& message) {
    std::cerr << "vantrel-update: " << message << std::endl;
    return exitcode::kUsage;
}

int printFirmwareInfo(const Arguments& args) {
    std::vector<OverviewRow> rows;
    std::vector<std::string> images;
    if (!args.firmwareInfoFile.empty()) {
        try {
            rows.push_back(overviewRow(readFirmwareHeaderFile(args.firmwareInfoFile)));
            images.push_back("file");
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        TBl3FileHeader header;
        getHeader(source, header);
        rows.push_back(overviewRow(header));
        images.push_back(std::to_string(source));  // as --export-firmware takes it
    }
    std::cout << formatOverviewTable(rows, images);
    return std::cout.flush() ? 0 : 1;
}

int exportFirmware(int source) {
    if (source < 1 || source > builtInCount()) {
        return fail("--export-firmware: no built-in image " + std::to_string(source) + " (1.." +
                    std::to_string(builtInCount()) + ")");
    }
    TBl3FileHeader header;
    getHeader(source, header);
    std::vector<std::string> lines;
    for (int32_t i = 0; i <= getLastLine(source); ++i) {
        std::string line;
        getLine(source, i, line);
        lines.push_back(line);
    }
    writeFirmwareFile(std::cout, header, lines);
    return std::cout.flush() ? 0 : 1;
}

// Tells the waiting loop that some job posted something.
class Doorbell {
  public:
    void ring() {
        std::lock_guard lock(mutex_);
        rung_ = true;
        cv_.notify_one();
    }
    void wait(int ms) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return rung_; });
        rung_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool rung_ = false;
};

// One port of a run: its view and its job logic (which keeps what its worker says about the port).
struct PortRun {
    std::unique_ptr<TerminalView> view;
    std::unique_ptr<JobController> controller;
};

bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec, ecA, ecB;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    // Devices are not compared by equivalent() everywhere: compare where the names lead.
    const auto whereA = std::filesystem::weakly_canonical(a, ecA);
    const auto whereB = std::filesystem::weakly_canonical(b, ecB);
    return !ecA && !ecB && whereA == whereB;
}

// The exit status of a run: 0 when every port succeeded; the failures' code when they agree.
int runStatus(const std::vector<PortRun>& runs) {
    std::optional<int> failure;
    for (const auto& run : runs) {
        const int code = run.view->finishedCode().value_or(exitcode::kFatal);
        if (code == exitcode::kSuccess) continue;
        if (failure && *failure != code) return exitcode::kSeveralCodes;
        failure = code;
    }
    return failure.value_or(exitcode::kSuccess);
}

// The final message with its note, on one line for a table cell or the report's footer.
std::string oneLine(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, " ");
    return text;
}

std::string withLineFeeds(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
    return text;
}

std::string versionAfter(const PortRun& run) {
    if (run.view->finishedCode() != exitcode::kSuccess || !run.controller) return "-";
    return versionOfSource(run.controller->firmwareSelection());
}

// One row per port: port, class, version before and after, result, exit status, duration.
std::string summaryTable(const std::vector<PortRun>& runs) {
    std::vector<std::vector<std::string>> rows = {
        {"port", "class", "before", "after", "result", "exit", "time"}};
    for (const auto& run : runs) {
        const TerminalView& v = *run.view;
        const auto empty = [](const std::string& s) {
            return s.empty() || s == "?" ? std::string("-") : s;
        };
        rows.push_back({v.portText(), empty(v.logger.loggerClass), empty(v.logger.versionBefore),
                        versionAfter(run), oneLine(v.finalMessage()),
                        std::to_string(v.finishedCode().value_or(exitcode::kFatal)),
                        format("%d:%02d", static_cast<int>(v.seconds()) / 60,
                               static_cast<int>(v.seconds()) % 60)});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

std::vector<std::string> reportHeader(const Arguments& args,
                                      const std::vector<std::string>& ports) {
    std::string portList;
    for (const auto& port : ports) portList += (portList.empty() ? "" : ", ") + port;
    return {std::string("vantrel-update ") + VANTREL_VERSION + " report",
            "Date: " + isoTimestamp(std::time(nullptr)),
            (ports.size() > 1 ? "Ports: " : "Port: ") + portList,
            "Firmware: " + (args.file.empty() ? std::string("built-in images")
                                              : "file \"" + args.file + "\"")};
}

// The last JSON object of a run: the program's exit status and message, with the port (every
// port, comma-separated, when several).
JsonObject exitObject(int status, const std::string& text, const std::vector<std::string>& ports) {
    std::string portList;
    for (const auto& port : ports) portList += (portList.empty() ? "" : ",") + port;
    JsonObject object = jsonEvent("exit", portList);
    object["exit"] = status;
    object["text"] = validUtf8(text);
    return object;
}

// Ends the run: summary, report footer, output failures; the exit status.
int finishRun(TerminalOutput& out, std::vector<PortRun>& runs, const PortTrace* trace) {
    int status = runStatus(runs);
    const bool several = runs.size() > 1;
    if (several) {
        std::string table = summaryTable(runs);
        table.pop_back();  // the message adds the last line end
        out.message("", table);
    }
    std::vector<std::string> footer;
    for (const auto& run : runs) {
        const TerminalView& v = *run.view;
        footer.push_back("Result" + (several ? " " + v.portText() : std::string()) + ": " +
                         oneLine(v.finalMessage()) + " (exit " +
                         std::to_string(v.finishedCode().value_or(exitcode::kFatal)) + ")");
    }
    footer.push_back("Exit status: " + std::to_string(status));
    out.closeReport(footer);
    auto failures = out.writeFailures();
    if (trace && !trace->writeFailure().empty()) {
        failures.push_back("cannot write the trace \"" + trace->path() +
                           "\": " + trace->writeFailure());
    }
    for (const auto& failure : failures) std::cerr << "vantrel-update: " << failure << std::endl;
    if (!failures.empty() && status == exitcode::kSuccess) status = exitcode::kOutput;
    const auto succeeded = std::count_if(
        runs.begin(), runs.end(), [](const PortRun& r) { return r.view->finishedCode() == 0; });
    const std::string text = several
                                 ? format("%d of %d ports succeeded", static_cast<int>(succeeded),
                                          static_cast<int>(runs.size()))
                                 : withLineFeeds(runs.front().view->finalMessage());
    std::vector<std::string> ports;
    for (const auto& run : runs) ports.push_back(run.view->portText());
    out.json(exitObject(status, text, ports));
    return status;
}

// Waits until every job (with its repeats) has ended, handling notifications and Ctrl-C.
void waitForJobs(std::vector<PortRun>& runs) {
    Doorbell bell;
    for (auto& run : runs) {
        if (run.controller) run.controller->notifications()->setWakeup([&bell] { bell.ring(); });
    }
    bool cancelSent = false;
    const auto unfinished = [&] {
        return std::any_of(runs.begin(), runs.end(),
                           [](const PortRun& r) { return !r.view->finishedCode(); });
    };
    while (unfinished()) {
        if (console::interrupts() > 0 && !cancelSent) {
            for (auto& run : runs) {
                if (run.controller) run.controller->cancelClicked();
            }
            cancelSent = true;
        }
        int wait = kPollMs;
        for (auto& run : runs) wait = std::min(wait, run.view->runDueTimers(kPollMs));
        for (auto& run : runs) {
            if (run.controller) run.controller->pump();
        }
        if (unfinished()) bell.wait(wait);
    }
    TCommThread::waitForWorkers(10000);
    for (auto& run : runs) {
        if (run.controller) run.controller->notifications()->setWakeup(nullptr);
    }
    for (auto& run : runs) run.view->explainPortFailure();
}

bool isRepeatCount(const std::string& value) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    return !value.empty() && ec == std::errc() && ptr == end && number >= 0;
}

// Every word that is no switch must be a program option; a port never is one.
std::optional<int> checkWords(const Arguments& args) {
    for (const auto& option : args.programOptions) {
        if (!isProgramOption(option))
            return fail("unknown argument \"" + option + "\" (see --help)");
    }
    for (const auto& port : args.ports) {
        if (isProgramOption(port))
            return fail("\"" + port + "\" is a program option, not a port: --port takes the port");
    }
    return {};
}

int listPorts() {
    const auto ports = getComPorts();
    for (const auto& port : ports) std::cout << port << '\n';
    // A script reads an empty list; a person at the terminal is told.
    if (ports.empty() && console::isTerminal(2)) std::cerr << "No USB serial port found.\n";
    return std::cout.flush() ? 0 : exitcode::kOutput;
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

// What one run needs between its steps. A step that ends the run returns its exit status.
struct Run {
    const Arguments& args;
    std::vector<std::string> ports;
    std::unique_ptr<TerminalOutput> out;
    std::shared_ptr<PortTrace> trace;
    std::vector<PortRun> runs;
};
using Stop = std::optional<int>;

Stop applyProgramOptions(const Arguments& args) {
    const bool internal = isInternalMode();
    applyOptions(args.programOptions, internal);
    if (!internal && (!args.file.empty() || args.infoOnly)) {
        return fail(std::string(args.file.empty() ? "--info-only" : "--file") +
                    " is only available in internal mode");
    }
    return {};
}

Stop checkPortsNamedOnce(const std::vector<std::string>& ports) {
    for (auto port = ports.begin(); port != ports.end(); ++port) {
        if (std::find(ports.begin(), port, *port) != port)
            return fail("the port \"" + *port + "\" is named twice");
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
Stop readTrustedKeys(Run& run) {
    const std::string problem =
        applySignaturePolicy(run.args.trustedKeys, run.args.requireSignature);
    return problem.empty() ? Stop{} : Stop{fail(problem)};
}

// The file first: a bad file (or one without a trusted signature) must not get as far as the
// question, let alone the logger.
Stop checkFirmwareFile(Run& run) {
    if (run.args.file.empty()) return {};
    try {
        loadCheckedFirmware(run.args.file);
    } catch (const std::exception& e) {
        run.out->message("", e.what());
        run.out->json(exitObject(exitcode::kFirmwareFile, e.what(), run.ports));
        return exitcode::kFirmwareFile;
    }
    return {};
}

// Output that cannot be written is exit 5 also at the start: the same cause as a disk that
// fills during the run, and nothing has been sent to a logger yet.
int cannotWrite(const std::string& what, const std::string& path) {
    fail("cannot write the " + what + " \"" + path + "\": " + std::strerror(errno));
    return exitcode::kOutput;
}

Stop openReport(Run& run) {
    const Arguments& args = run.args;
    if (args.reportFile.empty()) return {};
    for (const auto& port : run.ports) {
        if (samePath(args.reportFile, port))
            return fail("the report cannot be written to the port \"" + port + "\"");
    }
    if (samePath(args.reportFile, args.file))
        return fail("the report cannot be written to the firmware file");
    errno = 0;
    if (!run.out->openReport(args.reportFile, reportHeader(args, run.ports)))
        return cannotWrite("report", args.reportFile);
    return {};
}

Stop openTrace(Run& run) {
    const Arguments& args = run.args;
    if (args.traceFile.empty()) return {};
    // A trace is one job's wire, to be replayed against one simulated logger.
    if (run.ports.size() > 1) return fail("--trace takes one port");
    if (samePath(args.traceFile, run.ports.front()) || samePath(args.traceFile, args.file))
        return fail("the trace cannot be written to the port or the firmware file");
    errno = 0;
    run.trace = std::make_shared<PortTrace>(args.traceFile);
    if (!run.trace->ok()) return cannotWrite("trace", args.traceFile);
    return {};
}

void makePortRuns(Run& run) {
    for (const auto& port : run.ports) {
        PortRun portRun;
        portRun.view = std::make_unique<TerminalView>(*run.out, port);
        portRun.view->setReadInfoOnly(run.args.infoOnly);
        if (!run.args.file.empty()) portRun.view->setFirmwareSignature(FileSignature);
        run.runs.push_back(std::move(portRun));
    }
}

// Each port is looked at (not opened) before the question; true when any can be updated.
bool lookAtPorts(Run& run) {
    bool anyReady = false;
    for (auto& portRun : run.runs) {
        TerminalView& view = *portRun.view;
        const std::string problem = portProblem(view.portText());
        if (problem.empty()) {
            anyReady = true;
            continue;
        }
        view.endWithoutJob(err::kPortNotReady, errorText(err::kPortNotReady, view.portText()).text,
                           problem);
        view.explainPortFailure();
    }
    return anyReady;
}

Stop askQuestion(Run& run) {
    const char* question = run.args.file.empty() ? updateQuestion() : nullptr;
    // Ctrl-C at the question is counted (not fatal): it is a No.
    console::installInterruptHandler();
    if (!question || run.out->confirm(question)) return {};
    if (run.out->questionRefused())
        return fail("not confirmed: answer the question on a terminal or pass --yes");
    for (auto& portRun : run.runs) {
        if (!portRun.view->finishedCode())
            portRun.view->endWithoutJob(exitcode::kDeclined, text::kNothingChanged);
    }
    return finishRun(*run.out, run.runs, run.trace.get());
}

void startJobs(Run& run) {
    for (auto& portRun : run.runs) {
        if (portRun.view->finishedCode()) continue;
        auto trace = run.trace;
        portRun.controller = std::make_unique<JobController>(*portRun.view, [trace] {
            WorkerEnvironment env;
            if (trace) env.openPort = tracedOpener(trace, env.openPort);
            return env;
        });
        JobController& controller = *portRun.controller;
        controller.useOwnJobState();
        controller.setMaxRepeats(run.args.maxRepeats);
        portRun.view->setTimeLeft(
            [&controller] { return controller.secondsLeft(std::chrono::steady_clock::now()); });
        // The worker wrote the diagnostics before its final notification.
        portRun.view->setPortReason([&controller](int code) {
            return describePortFailure(code, controller.activity().diagnostics());
        });
        controller.prepareSelection(run.args.file.empty() ? kNoFirmware : kLoadedFile);
        controller.startJob(TCmd::tCMD0);
    }
}

int runUpdate(const Arguments& args) {
    Run run{args, portsToUpdate(args), nullptr, nullptr, {}};
    if (const Stop stop = applyProgramOptions(args)) return *stop;
    if (const Stop stop = checkPortsNamedOnce(run.ports)) return *stop;
    run.out = std::make_unique<TerminalOutput>(terminalOptions(args, run.ports.size()));
    for (const auto step : {readTrustedKeys, checkFirmwareFile, openReport, openTrace}) {
        if (const Stop stop = step(run)) return *stop;
    }
    makePortRuns(run);
    if (!lookAtPorts(run)) return finishRun(*run.out, run.runs, run.trace.get());
    if (const Stop stop = askQuestion(run)) return *stop;
    startJobs(run);
    waitForJobs(run.runs);
    return finishRun(*run.out, run.runs, run.trace.get());
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    openMissingStandardStreams();
    WorkerClass = &workerOf<TVantrelCommThread>;

    Arguments args;
    CLI::App app{"Updates the firmware of a Vantrel logger through its serial bootloader."};
    app.footer(std::string("\n") + kProgramOptionsHelp + "\n\n" + kSeveralPortsHelp + "\n\n" +
               exitCodesHelp());
    app.set_version_flag("--version", std::string("vantrel-update ") + VANTREL_VERSION);
    // One value per --port: the word after it is a program option or nothing of the port's.
    app.add_option("-p,--port", args.ports,
                   "Serial port, or rfc2217://HOST:PORT or socket://HOST:PORT for a logger behind "
                   "a serial server (default: the first USB serial port); several: at once")
        ->allow_extra_args(false)
        ->check(networkPortNameProblem, "", "port name");
    app.add_flag("--all", args.allPorts, "Update the loggers on every USB serial port at once")
        ->excludes("--port");
    app.add_flag("-y,--yes", args.yes, "Answer the confirmation question with Yes");
    app.add_option("--file", args.file, "Update from this firmware file (internal mode)");
    app.add_option("--trusted-key", args.trustedKeys, kTrustedKeyHelp)->allow_extra_args(false);
    app.add_flag("--require-signature", args.requireSignature, kRequireSignatureHelp);
    app.add_flag("--info-only", args.infoOnly,
                 "Only identify the logger and select the image (internal mode)");
    app.add_option("--max-repeats", args.maxRepeats,
                   "Give up after N automatic repeats (exit 30, or 44)")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return isRepeatCount(value) ? std::string() : "not a whole number of 0 or more";
            },
            "N"))
        ->capture_default_str();
    app.add_option("--report", args.reportFile,
                   "Also write the report to this file (with a header and the result)");
    app.add_flag("--json", args.json,
                 "One JSON object per notification and report line on standard output");
    app.add_option("--trace", args.traceFile,
                   "Write every event on the serial port to this file (one port only)");
    app.add_flag("--list-ports", args.listPorts, "List the USB serial ports and exit");
    auto* info = app.add_option("--firmware-info", args.firmwareInfoFile,
                                "Print the firmware overview (with FILE's header first) and exit")
                     ->expected(0, 1);
    app.add_option("--export-firmware", args.exportFirmware,
                   "Write built-in image N as a firmware file to stdout");
    app.add_option("options", args.programOptions, "Program options: mf:+ mf:- cc:- cp:- cf:- f:+");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : exitcode::kUsage;
    }
    if (const auto stop = checkWords(args)) return *stop;
    args.firmwareInfo = info->count() > 0;
    if (args.listPorts) return listPorts();
    if (args.firmwareInfo) return printFirmwareInfo(args);
    if (args.exportFirmware) return exportFirmware(*args.exportFirmware);
    return runUpdate(args);
}
