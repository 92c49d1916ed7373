#include "ui/window_command_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "firmware/trusted_keys.hpp"
#include "link/network_port.hpp"
#include "link/port_trace.hpp"
#include "ui/shown_text.hpp"

namespace vantrel {

namespace {

// Takes every "--trusted-key FILE" and "--require-signature" out of `args` and makes the
// signature policy from them and the key folders. The reason when it cannot.
std::string takeSignatureOptions(std::vector<std::string>& args, SignaturePolicy& policy) {
    std::vector<std::string> keyFiles;
    bool required = false;
    for (auto arg = args.begin(); arg != args.end();) {
        if (*arg == "--require-signature") {
            required = true;
            arg = args.erase(arg);
        } else if (*arg == "--trusted-key") {
            if (arg + 1 == args.end()) return "--trusted-key needs a key file";
            keyFiles.push_back(*(arg + 1));
            arg = args.erase(arg, arg + 2);
        } else {
            ++arg;
        }
    }
    Result<SignaturePolicy> made = makeSignaturePolicy(keyFiles, required);
    if (!made.ok()) return made.status().message();
    policy = std::move(made).value();
    return {};
}

std::string helpText() {
    return std::string(
               "Updates the firmware of a Vantrel logger through its serial bootloader, in a "
               "window.\n"
               "Usage: vantrel-update-gui [OPTION...]\n\n"
               "Options:\n"
               "  -h,--help                   Print this help message and exit\n"
               "  --version                   Display program version information and exit\n"
               "  --trace FILE                Write every event on the serial port to FILE\n"
               "  --trusted-key FILE          ") +
           kTrustedKeyHelp +
           "\n"
           "  --require-signature         " +
           requireSignatureHelp() + "\n" + kStationOptionsHelp + "\n" + kProgramOptionsHelp + "\n";
}

}  // namespace

WindowCommandLine parseWindowCommandLine(std::vector<std::string> args,
                                         const std::string& version) {
    WindowCommandLine line;
    for (const auto& arg : args) {
        if (arg == "--version") {
            line.terminalAnswer = "vantrel-update-gui " + version + "\n";
            return line;
        }
        if (arg == "--help" || arg == "-h") {
            line.terminalAnswer = helpText();
            return line;
        }
    }
    const auto trace = std::find(args.begin(), args.end(), "--trace");
    const bool traceWithoutFile = trace != args.end() && trace + 1 == args.end();
    if (trace != args.end() && !traceWithoutFile) {
        line.traceFile = *(trace + 1);
        args.erase(trace, trace + 2);
    }
    if (traceWithoutFile)
        line.error = "vantrel-update-gui: --trace needs a value";
    else if (const std::string problem = takeSignatureOptions(args, line.signature);
             !problem.empty())
        line.error = "vantrel-update-gui: " + shownText(problem);
    else if (!takeStationOptions(args, line.station, line.error))
        line.error = "vantrel-update-gui: " + shownText(line.error);
    line.args = std::move(args);
    return line;
}

std::string windowCommandLineProblem(const WindowCommandLine& line, bool internal) {
    for (const auto& port : line.station.ports) {
        std::string problem = portWordProblem(port);
        if (problem.empty()) problem = networkPortNameProblem(port);
        if (!problem.empty()) return "vantrel-update-gui: " + shownText(problem);
    }
    if (std::string problem = programOptionsProblem(line.args, internal); !problem.empty())
        return "vantrel-update-gui: " + shownText(problem);
    return {};
}

std::function<WorkerEnvironment()> tracedEnvironment(std::function<WorkerEnvironment()> environment,
                                                     const std::string& traceFile,
                                                     std::string& error) {
    error.clear();
    if (traceFile.empty()) return environment;
    errno = 0;
    auto trace = std::make_shared<PortTrace>(traceFile);
    if (!trace->ok()) {
        error = "vantrel-update-gui: cannot write the trace \"" + shownText(traceFile) +
                "\": " + std::strerror(errno != 0 ? errno : EIO);
    }
    return [trace, environment = std::move(environment)] {
        WorkerEnvironment env = environment();
        env.openPort = tracedOpener(trace, env.openPort);
        return env;
    };
}

}  // namespace vantrel
