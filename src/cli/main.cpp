// vantrel-update: updates a Vantrel logger's firmware from a terminal or a script.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/inventory_view.hpp"
#include "cli/output_file.hpp"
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
#include "ui/inventory.hpp"
#include "ui/job_controller.hpp"
#include "ui/job_runs.hpp"
#include "ui/logger_note.hpp"
#include "ui/logger_summary.hpp"
#include "ui/options.hpp"
#include "ui/port_check.hpp"
#include "ui/port_file.hpp"
#include "ui/port_list.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "vantrel_version.hpp"

namespace vantrel {
namespace {

struct Arguments {
    std::vector<std::string> ports;
    bool allPorts = false;
    bool yes = false;
    std::vector<std::string> files;  // --file (repeatable) and --firmware-dir's files
    std::string firmwareDir;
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
    bool inventory = false;
    bool onlyOutdated = false;
    bool allowOlder = false;
    bool csv = false;  // --inventory --csv
    std::string portsFrom;
    int jobs = 0;  // ports at once; 0: every port
    std::vector<std::string> trustedKeys;
    bool requireSignature = false;
    int networkPatience = kDefaultNetworkPatienceSeconds;
    TlsSettings tls;
};

// The options of network ports.
void addNetworkOptions(CLI::App& app, Arguments& args) {
    app.add_option("--network-patience", args.networkPatience,
                   "After a network port's link was lost, keep reconnecting this many seconds "
                   "(growing pauses) before giving up")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--tls-ca", args.tls.caFile,
                   "A TLS port (rfc2217+tls://, socket+tls://) trusts the authorities in FILE "
                   "(PEM) instead of the system's")
        ->check(CLI::ExistingFile);
    auto* cert = app.add_option("--tls-cert", args.tls.certFile,
                                "A TLS port shows the client certificate in FILE (PEM) to a server "
                                "that demands one")
                     ->check(CLI::ExistingFile);
    auto* key = app.add_option("--tls-key", args.tls.keyFile, "The private key of --tls-cert (PEM)")
                    ->check(CLI::ExistingFile);
    cert->needs(key);
    key->needs(cert);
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

const char* kSeveralPortsHelp =
    R"(Several ports (--port more than once, or --all) are updated at once, each by its own job; the
question is asked once. The exit status is 0 when every port succeeded, the code of the failures
when they all failed alike, else 6. A failed write of the output or the report turns 0 into 5 and
leaves a failure's code as it is.)";

// A run that ends before its jobs' results (a usage error, output that cannot be opened) still
// ends its JSON with the exit object: the reader of --json must not find the stream cut off.
struct EarlyEnding {
    bool json = false;
    bool exitWritten = false;
    std::string message;
    std::vector<std::string> ports;
};
EarlyEnding gEnding;

// Usage errors name the user's words, ports and files: shown escaped as every text from outside.
int fail(const std::string& message) {
    const std::string shown = shownText(message);
    std::cerr << "vantrel-update: " << shown << std::endl;
    gEnding.message = shown;
    return exitcode::kUsage;
}

// A second interrupt: the program ends without waiting for its workers, once it has said how.
bool abandoned() {
    return console::interrupts() > 1;
}

// Standard output that cannot be written ends the listing commands as it ends an update: exit 5,
// with the system's reason. The caller clears errno before it writes: the first failed write sets
// it, and a stream that failed writes nothing more.
int flushStandardOutput() {
    if (std::cout.flush()) return exitcode::kSuccess;
    const int error = errno != 0 ? errno : EIO;
    std::cerr << "vantrel-update: " << console::kCannotWriteStandardOutput << std::strerror(error)
              << std::endl;
    return exitcode::kOutput;
}

// A file is checked whole, as --file checks it, its signature with the keys an update would
// use: one that an update would refuse is not shown as a usable image. Its header is still shown
// when it can be read.
int printFirmwareInfo(const Arguments& args) {
    std::vector<OverviewRow> rows;
    std::vector<std::string> images;
    std::string fileProblem, signatureLine;
    if (!args.firmwareInfoFile.empty()) {
        const Result<SignaturePolicy> policy =
            makeSignaturePolicy(args.trustedKeys, args.requireSignature);
        if (!policy.ok()) return fail(policy.status().message());
        signatureLine = "Trusted keys: " + describeTrustedKeys(*policy) + "\n";
        const Result<TBl3FileHeader> header = readFirmwareHeaderFile(args.firmwareInfoFile);
        if (!header.ok()) {
            std::cerr << shownText(header.status().message()) << std::endl;
            return header.status().code();
        }
        rows.push_back(shownOverviewRow(*header));
        images.push_back("file");
        const CheckedFirmware file = loadCheckedFirmware(args.firmwareInfoFile, *policy);
        if (file.file.ok()) {
            signatureLine = signatureReportLine((*file.file)->signature) + "\n" + signatureLine;
        } else {
            fileProblem = shownText(file.file.status().message());
        }
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        TBl3FileHeader header;
        getHeader(nullptr, source, header);
        rows.push_back(shownOverviewRow(header));
        images.push_back(std::to_string(source));  // as --export-firmware takes it
    }
    errno = 0;
    std::cout << formatOverviewTable(rows, images) << shownText(signatureLine, LineBreaks::kept);
    if (const int status = flushStandardOutput(); status != exitcode::kSuccess) return status;
    if (fileProblem.empty()) return 0;
    std::cerr << fileProblem << "\nAn update would refuse this file." << std::endl;
    return exitcode::kFirmwareFile;
}

int exportFirmware(int source) {
    if (source < 1 || source > builtInCount()) {
        return fail("--export-firmware: no built-in image " + std::to_string(source) + " (1.." +
                    std::to_string(builtInCount()) + ")");
    }
    const SharedFirmware image = builtInImage(source);
    TBl3FileHeader header;
    getHeader(image, source, header);
    std::vector<std::string> lines;
    for (int32_t i = 0; i <= getLastLine(image, source); ++i) {
        std::string line;
        getLine(image, source, i, line);
        lines.push_back(line);
    }
    console::setStandardOutputBinary();
    errno = 0;
    writeFirmwareFile(std::cout, header, lines);
    return flushStandardOutput();
}

// One port of a run: its view and its job logic (which keeps what its worker says about the port).
struct PortRun final : RunJob {
    std::unique_ptr<TerminalView> view;
    std::unique_ptr<JobController> controller;
    std::function<void(PortRun&)> starter;  // makes and starts the job logic

    JobController* jobLogic() override { return controller.get(); }
    std::optional<int> finishedCode() const override { return view->finishedCode(); }
    void start() override { starter(*this); }
    void endUnstarted(int code) override {
        view->endWithoutJob(code, errorText(code, view->portText()).text);
    }
    int runDueTimers(int idleMs) override { return view->runDueTimers(idleMs); }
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
    std::vector<std::optional<int>> codes;
    for (const auto& run : runs) codes.push_back(run.view->finishedCode());
    return runExitStatus(codes);
}

// The final message with its note, on one line for a table cell or the report's footer.
std::string oneLine(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, " ");
    return text;
}

std::string finalText(const TerminalView& view) {
    return view.outcome() ? view.outcome()->text : std::string();
}

std::string withLineFeeds(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
    return text;
}

std::string versionAfter(const PortRun& run) {
    if (run.view->finishedCode() != exitcode::kSuccess || !run.controller) return "-";
    if (!run.view->outcome()->versionAfter.empty()) return run.view->outcome()->versionAfter;
    return versionAfterJob(exitcode::kSuccess, run.view->logger(), *run.controller);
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
        const LoggerSummary logger = v.logger();
        rows.push_back({shownText(v.portText()), empty(logger.loggerClass),
                        empty(logger.versionBefore), versionAfter(run), oneLine(finalText(v)),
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

std::string filesNamed(const Arguments& args) {
    std::string text = args.files.size() > 1 ? "files " : "file ";
    for (size_t i = 0; i < args.files.size(); ++i)
        text += (i > 0 ? ", \"" : "\"") + args.files[i] + "\"";
    return text;
}

bool namesAFirmwareFile(const Arguments& args, const std::string& path) {
    return std::any_of(args.files.begin(), args.files.end(),
                       [&](const std::string& file) { return samePath(path, file); });
}

std::vector<std::string> reportHeader(const Arguments& args,
                                      const std::vector<std::string>& ports) {
    std::string portList;
    for (const auto& port : ports) portList += (portList.empty() ? "" : ", ") + port;
    return {
        std::string("vantrel-update ") + VANTREL_VERSION + " report",
        "Date: " + isoTimestamp(std::time(nullptr)),
        (ports.size() > 1 ? "Ports: " : "Port: ") + portList,
        "Firmware: " + (args.files.empty() ? std::string("built-in images") : filesNamed(args))};
}

// How the ports' runs ended, counted: written, found up to date, left alone (nothing written,
// on purpose: another ending without a failure, or an older image refused) and failed.
struct JobTally {
    int written = 0, upToDate = 0, leftAlone = 0, failed = 0;
};

JobTally tallyOf(const std::vector<PortRun>& runs) {
    JobTally tally;
    for (const auto& run : runs) {
        const auto& outcome = run.view->outcome();
        if (!outcome) {
            ++tally.failed;
        } else if (outcome->code == exitcode::kSuccess && outcome->written) {
            ++tally.written;
        } else if (outcome->ending == err::kUpToDate) {
            ++tally.upToDate;
        } else if (outcome->code == exitcode::kSuccess || outcome->ending == err::kOlder) {
            ++tally.leftAlone;
        } else {
            ++tally.failed;
        }
    }
    return tally;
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
    int status = abandoned() ? console::kInterruptedExit : runStatus(runs);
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
                         oneLine(finalText(v)) + " (exit " +
                         std::to_string(v.finishedCode().value_or(exitcode::kFatal)) + ")");
    }
    footer.push_back("Exit status: " + std::to_string(status));
    out.closeReport(footer);
    auto failures = out.writeFailures();
    if (trace && !trace->writeFailure().empty()) {
        failures.push_back("cannot write the trace \"" + trace->path() +
                           "\": " + trace->writeFailure());
    }
    for (const auto& failure : failures)
        std::cerr << "vantrel-update: " << shownText(failure) << std::endl;
    if (!failures.empty() && status == exitcode::kSuccess) status = exitcode::kOutput;
    const auto succeeded = std::count_if(
        runs.begin(), runs.end(), [](const PortRun& r) { return r.view->finishedCode() == 0; });
    const std::string text = several
                                 ? format("%d of %d ports succeeded", static_cast<int>(succeeded),
                                          static_cast<int>(runs.size()))
                                 : withLineFeeds(finalText(*runs.front().view));
    std::vector<std::string> ports;
    for (const auto& run : runs) ports.push_back(run.view->portText());
    JsonObject exit = exitObject(status, text, ports);
    const JobTally tally = tallyOf(runs);
    exit["written"] = tally.written;
    exit["up_to_date"] = tally.upToDate;
    exit["left_alone"] = tally.leftAlone;
    exit["failed"] = tally.failed;
    out.json(exit);
    gEnding.exitWritten = true;
    return status;
}

// The jobs still running when the program is abandoned end as "Interrupted.", with where their
// logger was left; the lock files of their ports go with the program, as a closed port's do.
void endAbandonedJobs(std::vector<PortRun>& runs) {
    for (auto& run : runs) {
        if (run.view->finishedCode()) continue;
        std::string text = console::kInterrupted;
        if (const char* note = run.controller ? loggerNote(run.controller->loggerStep()) : nullptr)
            text += std::string("\r\n") + note;
        run.view->endWithoutJob(console::kInterruptedExit, text);
        removeOwnPortLock(run.view->portText());
    }
}

// The end of an abandoned run: its workers may still hold the job objects, so nothing is torn
// down; what was written is flushed and the process ends.
[[noreturn]] void endAbandonedProgram(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

// Starts the jobs, at most `jobs` at once, and waits until every job (with its repeats) has
// ended, handling notifications and Ctrl-C.
void waitForJobs(std::vector<PortRun>& runs, const std::function<void(PortRun&)>& start, int jobs) {
    std::vector<RunJob*> all;
    for (auto& run : runs) {
        run.starter = start;
        all.push_back(&run);
    }
    runJobs(
        all, jobs, [] { return console::interrupts() > 0; }, abandoned);
    if (abandoned()) endAbandonedJobs(runs);
    for (auto& run : runs) run.view->explainPortFailure();
}

// Whether `value` is a whole number of at least `least` (and fits an int).
bool isWholeNumberFrom(const std::string& value, int least) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    return !value.empty() && ec == std::errc() && ptr == end && number >= least;
}

// A check of an option's value that names what it takes, not a numeric range.
CLI::Validator wholeNumberFrom(int least) {
    const std::string says = "not a whole number of " + std::to_string(least) + " or more";
    return CLI::Validator(
        [least, says](const std::string& value) {
            return isWholeNumberFrom(value, least) ? std::string() : says;
        },
        "N");
}

// Every word that is no switch must be a program option; a port never is one.
std::optional<int> checkWords(const Arguments& args) {
    for (const auto& option : args.programOptions) {
        if (!isProgramOption(option))
            return fail("unknown argument \"" + option + "\" (see --help)");
    }
    for (const auto& port : args.ports) {
        if (const std::string problem = portWordProblem(port); !problem.empty())
            return fail(problem);
    }
    return {};
}

// --ports-from: the file's ports after those of --port.
std::optional<int> takePortsFromFile(Arguments& args) {
    if (args.portsFrom.empty()) return {};
    PortFile file = readPortFileAt(args.portsFrom);
    if (!file.error.empty()) return fail(file.error);
    args.ports.insert(args.ports.end(), file.ports.begin(), file.ports.end());
    return {};
}

// Every regular file of --firmware-dir whose name ends in .fw, in the order of their names.
std::optional<int> takeFirmwareDir(Arguments& args) {
    if (args.firmwareDir.empty()) return {};
    std::error_code ec;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(args.firmwareDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".fw" && it->is_regular_file(ec))
            found.push_back(it->path().string());
    }
    if (ec) return fail("\"" + args.firmwareDir + "\": " + ec.message());
    if (found.empty()) return fail("\"" + args.firmwareDir + "\" holds no firmware file (*.fw)");
    std::sort(found.begin(), found.end());
    args.files.insert(args.files.end(), found.begin(), found.end());
    return {};
}

// `-p=./lg` reads as the port "=./lg" to the parser, as it does for every short option; no
// port's name begins with "=", so the writer meant "./lg".
void dropEqualsSigns(std::vector<std::string>& ports) {
    for (auto& port : ports) {
        if (port.starts_with('=')) port.erase(0, 1);
    }
}

int listPorts() {
    const auto ports = getComPorts();
    errno = 0;
    for (const auto& port : ports) std::cout << port << '\n';
    // A script reads an empty list; a person at the terminal is told.
    if (ports.empty() && console::isTerminal(2)) std::cerr << "No USB serial port found.\n";
    return flushStandardOutput();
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
    ProgramOptions options;             // the program options, for every port's jobs
    SharedFirmware file;                // the newest of `files`; null: the built-in images
    std::vector<SharedFirmware> files;  // --file and --firmware-dir, checked
    std::unique_ptr<TerminalOutput> out;
    std::shared_ptr<PortTrace> trace;
    std::vector<PortRun> runs;
};
using Stop = std::optional<int>;

Stop applyProgramOptions(Run& run) {
    const Arguments& args = run.args;
    const bool internal = isInternalMode();
    // A script is told that its option would do nothing.
    if (const std::string problem = programOptionsProblem(args.programOptions, internal);
        !problem.empty())
        return fail(problem);
    run.options = applyOptions(args.programOptions, internal);
    run.options.settings.allowOlder = args.allowOlder;
    if (!internal && (!args.files.empty() || args.infoOnly)) {
        return fail(std::string(args.files.empty() ? "--info-only" : "--file") +
                    " is only available in internal mode");
    }
    return {};
}

// One port under two spellings (`./lg` and its full path) would be opened by two jobs, the
// second finding it held by the first.
Stop checkPortsNamedOnce(const std::vector<std::string>& ports) {
    for (auto port = ports.begin(); port != ports.end(); ++port) {
        const auto earlier = std::find_if(
            ports.begin(), port, [&](const std::string& other) { return samePort(other, *port); });
        if (earlier == port) continue;
        return fail("the port \"" + *port + "\" is named twice" +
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
Stop readTrustedKeys(Run& run) {
    Result<SignaturePolicy> policy =
        makeSignaturePolicy(run.args.trustedKeys, run.args.requireSignature);
    if (!policy.ok()) return fail(policy.status().message());
    run.options.signature = std::move(policy).value();
    return {};
}

// The file first: a bad file (or one without a trusted signature) must not get as far as the
// question, let alone the logger.
Stop checkFirmwareFile(Run& run) {
    if (run.args.files.empty()) return {};
    for (const std::string& path : run.args.files) {
        const CheckedFirmware loaded = loadCheckedFirmware(path, run.options.signature);
        if (loaded.file.ok()) {
            run.files.push_back(*loaded.file);
            continue;
        }
        const std::string refusal = shownText(loaded.file.status().message());
        run.out->message("", refusal);
        JsonObject exit = exitObject(loaded.file.status().code(), refusal, run.ports);
        if (loaded.refusedForSignature()) addSignatureMembers(exit, loaded.signature);
        if (loaded.refusedForSignature()) exit["reason"] = refusal;
        run.out->json(exit);
        gEnding.exitWritten = true;
        return loaded.file.status().code();
    }
    sortNewestFirst(run.files);
    run.file = run.files.front();
    return {};
}

// Output that cannot be written is exit 5 also at the start: the same cause as a disk that
// fills during the run, and nothing has been sent to a logger yet.
int cannotWrite(const std::string& what, const std::string& path, const char* reason = nullptr) {
    fail("cannot write the " + what + " \"" + path +
         "\": " + (reason ? reason : std::strerror(errno)));
    return exitcode::kOutput;
}

// A file that already receives the program's output would be garbled by a second writer.
Stop checkOutputPath(const std::string& what, const std::string& path) {
    if (console::isStandardOutputOrError(path)) {
        return fail("the " + what + " \"" + path +
                    "\" is where standard output or error goes: the two would garble each other");
    }
    return {};
}

Stop openReport(Run& run) {
    const Arguments& args = run.args;
    if (args.reportFile.empty()) return {};
    for (const auto& port : run.ports) {
        if (samePath(args.reportFile, port))
            return fail("the report cannot be written to the port \"" + port + "\"");
    }
    if (namesAFirmwareFile(args, args.reportFile))
        return fail("the report cannot be written to the firmware file");
    if (samePath(args.reportFile, args.traceFile))
        return fail("the report and the trace cannot be the same file");
    if (const Stop stop = checkOutputPath("report", args.reportFile)) return stop;
    const console::PipeGuard pipe(args.reportFile);
    if (pipe.noReader()) return cannotWrite("report", args.reportFile, console::kNoReader);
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
    if (samePath(args.traceFile, run.ports.front()) || namesAFirmwareFile(args, args.traceFile))
        return fail("the trace cannot be written to the port or the firmware file");
    if (const Stop stop = checkOutputPath("trace", args.traceFile)) return stop;
    const console::PipeGuard pipe(args.traceFile);
    if (pipe.noReader()) return cannotWrite("trace", args.traceFile, console::kNoReader);
    errno = 0;
    run.trace = std::make_shared<PortTrace>(args.traceFile);
    if (!run.trace->ok()) return cannotWrite("trace", args.traceFile);
    return {};
}

// What an update and an inventory do before they touch a port, in this order: the inventory
// reads the keys and refuses a file as the update does (it takes no report).
Stop takeStartSteps(Run& run) {
    for (const auto step : {readTrustedKeys, checkFirmwareFile, openReport, openTrace}) {
        if (const Stop stop = step(run)) return stop;
    }
    return {};
}

void makePortRuns(Run& run) {
    for (const auto& port : run.ports) {
        PortRun portRun;
        portRun.view = std::make_unique<TerminalView>(*run.out, port);
        portRun.view->setReadInfoOnly(run.args.infoOnly);
        if (run.file) portRun.view->setFirmwareSignature(run.file->signature);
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
    const char* question = run.file ? nullptr : updateQuestion(run.options);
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

void startJob(Run& run, PortRun& portRun) {
    portRun.controller = std::make_unique<JobController>(
        *portRun.view,
        [trace = run.trace, tls = run.args.tls] { return jobEnvironment(trace, tls); });
    JobController& controller = *portRun.controller;
    controller.setOptions(run.options);
    controller.setMaxRepeats(run.args.maxRepeats);
    controller.setNetworkPatience(run.args.networkPatience);
    controller.setScope({run.args.inventory, run.args.onlyOutdated});
    portRun.view->setTimeLeft(
        [&controller] { return controller.secondsLeft(std::chrono::steady_clock::now()); });
    // The worker wrote the diagnostics before its final notification.
    portRun.view->setPortReason([&controller](int code) {
        return shownText(describePortFailure(code, controller.activity().diagnostics()));
    });
    controller.prepareRun(run.files);
    controller.startJob(TCmd::tCMD0);
}

int runUpdate(const Arguments& args) {
    Run run{args, portsToUpdate(args), {}, nullptr, {}, nullptr, nullptr, {}};
    gEnding.ports = run.ports;
    if (const Stop stop = applyProgramOptions(run)) return *stop;
    if (const Stop stop = checkPortsNamedOnce(run.ports)) return *stop;
    run.out = std::make_unique<TerminalOutput>(terminalOptions(args, run.ports.size()));
    if (const Stop stop = takeStartSteps(run)) return *stop;
    makePortRuns(run);
    if (!lookAtPorts(run)) return finishRun(*run.out, run.runs, run.trace.get());
    if (const Stop stop = askQuestion(run)) return *stop;
    waitForJobs(
        run.runs, [&run](PortRun& portRun) { startJob(run, portRun); }, args.jobs);
    const int status = finishRun(*run.out, run.runs, run.trace.get());
    if (abandoned()) endAbandonedProgram(status);
    return status;
}

// The inventory's end: its rows, the exit object, output failures; the exit status.
int finishInventory(Run& run) {
    const int32_t firmware = run.file ? kLoadedFile : kNoFirmware;
    std::vector<InventoryRow> rows;
    for (const auto& portRun : run.runs) {
        const TerminalView& v = *portRun.view;
        rows.push_back(inventoryRow(v.portText(), v.logger(),
                                    v.finishedCode().value_or(exitcode::kFatal), v.portReasonText(),
                                    run.files));
    }
    writeInventory(*run.out, rows, firmware, run.args.csv);
    int status = abandoned() ? console::kInterruptedExit : inventoryStatus(rows);
    const auto failures = run.out->writeFailures();
    for (const auto& failure : failures)
        std::cerr << "vantrel-update: " << shownText(failure) << std::endl;
    if (!failures.empty() && status == exitcode::kSuccess) status = exitcode::kOutput;
    const auto read = std::count_if(rows.begin(), rows.end(),
                                    [](const InventoryRow& r) { return r.exitCode == 0; });
    run.out->json(exitObject(
        status,
        format("%d of %d ports read", static_cast<int>(read), static_cast<int>(rows.size())),
        run.ports));
    gEnding.exitWritten = true;
    return status;
}

// Each port's logger identified by the update's first exchange, and nothing sent after it.
int runInventory(const Arguments& args) {
    Run run{args, portsToUpdate(args), {}, nullptr, {}, nullptr, nullptr, {}};
    if (const Stop stop = applyProgramOptions(run)) return *stop;
    if (const Stop stop = checkPortsNamedOnce(run.ports)) return *stop;
    TerminalOptions options = terminalOptions(args, run.ports.size());
    options.quiet = true;
    options.progressBar = false;
    run.out = std::make_unique<TerminalOutput>(options);
    if (const Stop stop = takeStartSteps(run)) return *stop;
    makePortRuns(run);
    lookAtPorts(run);
    console::installInterruptHandler();
    waitForJobs(
        run.runs, [&run](PortRun& portRun) { startJob(run, portRun); }, args.jobs);
    const int status = finishInventory(run);
    if (abandoned()) endAbandonedProgram(status);
    return status;
}

bool asksForJson(int argc, char** argv) {
    return std::any_of(argv + 1, argv + argc,
                       [](const char* arg) { return arg == std::string_view("--json"); });
}

// The exit object of a run that ended before its jobs could write one.
void writeEarlyExit(int status) {
    if (!gEnding.json || gEnding.exitWritten || status == exitcode::kSuccess) return;
    std::cout << exitObject(status, gEnding.message, gEnding.ports)
                     .dump(-1, ' ', false, JsonObject::error_handler_t::replace)
              << std::endl;
}

int runProgram(int argc, char** argv) {
    Arguments args;
    // Named, so that --help says "vantrel-update" however the program was started.
    CLI::App app{"Updates the firmware of a Vantrel logger through its serial bootloader.",
                 "vantrel-update"};
    app.footer(std::string("\n") + kProgramOptionsHelp + "\n\n" + kSeveralPortsHelp + "\n\n" +
               kInventoryHelp + "\n\n" + exitCodesHelp());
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
    app.add_option("--file", args.files,
                   "Update from this firmware file (internal mode); repeatable: each logger gets "
                   "the newest that fits it");
    app.add_option("--firmware-dir", args.firmwareDir,
                   "Also take every firmware file (*.fw) in DIR, as --file does (internal mode)");
    app.add_option("--trusted-key", args.trustedKeys, kTrustedKeyHelp)->allow_extra_args(false);
    app.add_flag("--require-signature", args.requireSignature, requireSignatureHelp());
    app.add_flag("--info-only", args.infoOnly,
                 "Only identify the logger and select the image (internal mode)");
    app.add_option("--max-repeats", args.maxRepeats,
                   "Give up after N automatic repeats (exit 30, or 44)")
        ->check(wholeNumberFrom(0))
        ->capture_default_str();
    addNetworkOptions(app, args);
    app.add_option("--report", args.reportFile,
                   "Also write the report to this file (with a header and the result)");
    auto* json = app.add_flag(
        "--json", args.json, "One JSON object per notification and report line on standard output");
    app.add_option("--trace", args.traceFile,
                   "Write every event on the serial port to this file (one port only)");
    app.add_flag("--list-ports", args.listPorts, "List the USB serial ports and exit");
    auto* info = app.add_option("--firmware-info", args.firmwareInfoFile,
                                "Print the firmware overview (with FILE's header first) and exit")
                     ->expected(0, 1);
    auto* exportImage = app.add_option("--export-firmware", args.exportFirmware,
                                       "Write built-in image N as a firmware file to stdout");
    app.add_flag("--inventory", args.inventory,
                 "List each port's logger (state, class, version, bootloader id, the image an "
                 "update would write, update available) without switching any into its "
                 "bootloader; exit 0 when every port was read")
        ->excludes("--report")
        ->excludes("--info-only");
    app.add_flag("--only-outdated", args.onlyOutdated,
                 "Update only loggers whose version is lower than the update's; the others are "
                 "left in their application (\"up to date\", exit 0)")
        ->excludes("--inventory");
    app.add_flag("--csv", args.csv,
                 "With --inventory: the inventory as CSV (the JSON objects' columns, CR LF line "
                 "ends)")
        ->needs("--inventory")
        ->excludes("--json");
    app.add_flag("--allow-older", args.allowOlder,
                 "Also write an image older than the application a logger runs (else it is left "
                 "running it, exit 48)")
        ->excludes("--inventory");
    app.add_option("--ports-from", args.portsFrom,
                   "Also take the ports from FILE: one a line, # comments, blank lines ignored; "
                   "names are taken as written (no patterns); at most 1000 ports and 1 MiB")
        ->excludes("--all");
    app.add_option("--jobs", args.jobs, "At most N ports at once (default: every port)")
        ->check(wholeNumberFrom(1));
    app.add_option("options", args.programOptions, "Program options: mf:+ mf:- cc:- cp:- cf:- f:+");
    // What these print has no JSON form.
    json->excludes(app.get_option("--list-ports"))->excludes(info)->excludes(exportImage);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        gEnding.message = e.what();
        return app.exit(e) == 0 ? 0 : exitcode::kUsage;
    }
    dropEqualsSigns(args.ports);
    if (const auto stop = takePortsFromFile(args)) return *stop;
    if (const auto stop = takeFirmwareDir(args)) return *stop;
    gEnding.ports = args.ports;
    if (const auto stop = checkWords(args)) return *stop;
    args.firmwareInfo = info->count() > 0;
    if (args.listPorts) return listPorts();
    if (args.firmwareInfo) return printFirmwareInfo(args);
    if (args.exportFirmware) return exportFirmware(*args.exportFirmware);
    if (args.inventory) return runInventory(args);
    return runUpdate(args);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    openMissingStandardStreams();
    gEnding.json = asksForJson(argc, argv);
    const int status = runProgram(argc, argv);
    writeEarlyExit(status);
    return status;
}
