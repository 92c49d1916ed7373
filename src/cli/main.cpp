// vantrel-update: updates a Vantrel logger's firmware from a terminal or a script.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/terminal_view.hpp"
#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "link/port_trace.hpp"
#include "link/serial_port.hpp"
#include "procedure/settings.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/firmware_overview.hpp"
#include "ui/job_controller.hpp"
#include "ui/options.hpp"
#include "ui/port_list.hpp"
#include "vantrel_version.hpp"

namespace vantrel {
namespace {

constexpr int kExitUsage = 2;
constexpr int kPollMs = 100;  // how often the waiting loop looks at Ctrl-C

struct Arguments {
    std::string port;
    bool yes = false;
    std::string file;
    bool infoOnly = false;
    std::optional<int> maxRepeats;
    std::string reportFile;
    std::string traceFile;
    bool json = false;
    bool listPorts = false;
    bool firmwareInfo = false;
    std::string firmwareInfoFile;
    std::optional<int> exportFirmware;
    std::vector<std::string> programOptions;
};

const char* kExitCodesHelp = R"(

Exit status: 0 success; 10 port not ready; 11 serial port error; 20 cancelled; 30 still failing
after --max-repeats repeats; 40 no update for this logger; 41 logger not ready; 42 last line wrong;
43 conversion error; 45 update not successful; 46 invalid answer from the logger; 47 no matching
firmware; 60 format not successful; 70 info only; 1 any other failure; 2 usage error.)";

int fail(const std::string& message) {
    std::cerr << "vantrel-update: " << message << std::endl;
    return kExitUsage;
}

int printFirmwareInfo(const Arguments& args) {
    std::vector<OverviewRow> rows;
    if (!args.firmwareInfoFile.empty()) {
        try {
            rows.push_back(overviewRow(readFirmwareHeaderFile(args.firmwareInfoFile)));
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        TBl3FileHeader header;
        getHeader(source, header);
        rows.push_back(overviewRow(header));
    }
    std::cout << formatOverviewTable(rows);
    return 0;
}

int exportFirmware(int source) {
    if (source < 1 || source > builtInCount()) {
        return fail("--export-firmware: no built-in image " + std::to_string(source) + " (1.." +
                    std::to_string(builtInCount()) + ")");
    }
    TBl3FileHeader header;
    getHeader(source, header);
    std::vector<std::string> lines;
    TBl3FileHeader scratch;
    int32_t ignored = 0;
    std::string line;
    for (int32_t i = 0; i <= getLastLine(source); ++i) {
        accessFirmware(source, 2, i, line, ignored, scratch);
        lines.push_back(line);
    }
    writeFirmwareFile(std::cout, header, lines);
    return std::cout.good() ? 0 : 1;
}

// Waits for the job (and its repeats) to end, handling notifications and Ctrl-C.
int runJob(JobController& controller, TerminalView& view, const PortDiagnostics& diagnostics) {
    auto queue = controller.notifications();
    bool cancelSent = false;
    while (!view.finishedCode()) {
        if (console::interrupts() > 0 && !cancelSent) {
            controller.cancelClicked();
            cancelSent = true;
        }
        const int wait = view.runDueTimers(kPollMs);
        Notification n;
        if (queue->waitPop(n, wait)) {
            view.logNotification(n);
            controller.handleNotification(n);
        }
    }
    TCommThread::waitForWorkers(10000);
    const int code = *view.finishedCode();
    // The worker wrote the diagnostics before its final notification, which has been handled.
    view.explainPortFailure(describePortFailure(code, diagnostics));
    return exitStatusFor(code);
}

int runUpdate(const Arguments& args) {
    const bool internal = isInternalMode();
    applyOptions(args.programOptions, internal);
    if (!internal && (!args.file.empty() || args.infoOnly)) {
        return fail(std::string(args.file.empty() ? "--info-only" : "--file") + " is only available in internal mode");
    }
    std::string port = args.port;
    if (port.empty()) {
        const auto ports = getComPorts();
        if (!ports.empty()) port = ports.front();
    }
    TerminalOptions options;
    options.port = port;
    options.assumeYes = args.yes;
    options.json = args.json;
    options.progressBar = console::isTerminal(2);
    options.canAsk = console::isTerminal(0);
    options.reportFile = args.reportFile;
    TerminalView view(options);
    if (!view.reportFileOk()) return fail("cannot write the report file \"" + args.reportFile + "\"");
    view.setReadInfoOnly(args.infoOnly);

    // Each job says here what went wrong with the port, for the line after the error text.
    auto diagnostics = std::make_shared<PortDiagnostics>();
    std::shared_ptr<PortTrace> trace;
    if (!args.traceFile.empty()) {
        trace = std::make_shared<PortTrace>(args.traceFile);
        if (!trace->ok()) return fail("cannot write the trace file \"" + args.traceFile + "\"");
    }
    JobController controller(view, [diagnostics, trace] {
        WorkerEnvironment env;
        env.diagnostics = diagnostics;
        if (trace) env.openPort = tracedOpener(trace, env.openPort);
        return env;
    });
    controller.setMaxRepeats(args.maxRepeats);
    console::installInterruptHandler();
    const bool started = args.file.empty() ? controller.updateClicked() : controller.fileClicked(args.file);
    if (!started) {
        if (view.questionRefused()) return fail("not confirmed: answer the question on a terminal or pass --yes");
        if (!args.file.empty()) return kExitUsage;  // the reason is already on standard error
        return 0;                                    // the user answered No
    }
    return runJob(controller, view, *diagnostics);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    WorkerClass = &workerOf<TVantrelCommThread>;

    Arguments args;
    CLI::App app{"Updates the firmware of a Vantrel logger through its serial bootloader."};
    app.footer(std::string("\n") + kProgramOptionsHelp + kExitCodesHelp);
    app.set_version_flag("--version", std::string("vantrel-update ") + VANTREL_VERSION);
    app.add_option("-p,--port", args.port, "Serial port (default: the first USB serial port)");
    app.add_flag("-y,--yes", args.yes, "Answer the confirmation question with Yes");
    app.add_option("--file", args.file, "Update from this firmware file (internal mode)");
    app.add_flag("--info-only", args.infoOnly, "Only identify the logger and select the image (internal mode)");
    app.add_option("--max-repeats", args.maxRepeats, "Give up (exit 30) after N automatic repeats")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--report", args.reportFile, "Also write the report lines to this file");
    app.add_option("--trace", args.traceFile, "Write every event on the serial port to this file");
    app.add_flag("--json", args.json, "One JSON object per notification and report line on standard output");
    app.add_flag("--list-ports", args.listPorts, "List the USB serial ports and exit");
    auto* info = app.add_option("--firmware-info", args.firmwareInfoFile,
                                "Print the firmware overview (with FILE's header first) and exit")
                     ->expected(0, 1);
    app.add_option("--export-firmware", args.exportFirmware, "Write built-in image N as a firmware file to stdout");
    app.add_option("options", args.programOptions, "Program options: mf:+ mf:- cc:- cp:- cf:- f:+");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    for (const auto& option : args.programOptions) {
        if (!isProgramOption(option)) {
            std::cerr << "vantrel-update: unknown argument \"" << option << "\" (see --help)" << std::endl;
            return 2;
        }
    }
    args.firmwareInfo = info->count() > 0;
    if (args.listPorts) {
        for (const auto& port : getComPorts()) std::cout << port << '\n';
        return 0;
    }
    if (args.firmwareInfo) return printFirmwareInfo(args);
    if (args.exportFirmware) return exportFirmware(*args.exportFirmware);
    return runUpdate(args);
}
