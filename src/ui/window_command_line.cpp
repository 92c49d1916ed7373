/*
 * Turns the window program's arguments into settings and refusals. Parsing answers a request for
 * help or the version first, then takes the trace file, the signature options and the station's
 * options out of the words in turn, so that what is left is meant for the program options. Those
 * leftovers and the station's ports are judged in a separate step, because that needs to know
 * whether internal mode is on. Tracing wraps the maker of worker environments, so that the ports
 * they open write to one shared trace.
 */
#include "ui/window_command_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "firmware/trusted_keys.hpp"
#include "link/network_port.hpp"
#include "link/port_trace.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

constexpr const char* kProgramName = "vantrel-update-gui: ";

// Escapes `why`, which may quote words from the command line, and puts the program's name in
// front, since the message is printed as it stands.
Status windowRefusal(const std::string& why) {
    return Status::failure(exitcode::kUsage, kProgramName + shownText(why));
}

// Takes every "--trusted-key FILE" and "--require-signature" out of `args` and makes the
// signature policy from them and the key folders.
Result<SignaturePolicy> takeSignatureOptions(std::vector<std::string>& args) {
    std::vector<std::string> keyFiles;
    bool required = false;
    // No step in the loop header: erase() already returns the word after the removed ones, and a
    // second step would skip it.
    for (auto arg = args.begin(); arg != args.end();) {
        if (*arg == "--require-signature") {
            required = true;
            arg = args.erase(arg);
        } else if (*arg == "--trusted-key") {
            // Whatever word follows is taken as the key file, even one that begins with dashes.
            if (arg + 1 == args.end()) return windowRefusal("--trusted-key needs a key file");
            keyFiles.push_back(*(arg + 1));
            arg = args.erase(arg, arg + 2);
        } else {
            ++arg;
        }
    }
    // Made even when neither option was given, because the key folders count too.
    Result<SignaturePolicy> made = makeSignaturePolicy(keyFiles, required);
    if (!made.ok()) return windowRefusal(made.status().message());
    return made;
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

Result<WindowCommandLine> parseWindowCommandLine(std::vector<std::string> args,
                                                 const std::string& version) {
    WindowCommandLine line;
    // Looked for before anything is checked, so "--trace --help" prints the help instead of taking
    // "--help" as a file. The first of the two words found decides.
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
    if (trace != args.end() && trace + 1 == args.end())
        return windowRefusal("--trace needs a value");
    if (trace != args.end()) {
        // Copied before the erase, which makes `trace` invalid.
        line.traceFile = *(trace + 1);
        args.erase(trace, trace + 2);
    }
    Result<SignaturePolicy> signature = takeSignatureOptions(args);
    // Passed on unchanged: takeSignatureOptions has already put the program's name in front. The
    // station's failure below has not, so it goes through windowRefusal.
    if (!signature.ok()) return signature.status();
    line.signature = std::move(signature).value();
    Result<StationOptions> station = takeStationOptions(args);
    if (!station.ok()) return windowRefusal(station.status().message());
    line.station = std::move(station).value();
    line.args = std::move(args);
    return line;
}

Status windowCommandLineProblem(const WindowCommandLine& line, bool internal) {
    for (const auto& port : line.station.ports) {
        if (Status problem = portWordProblem(port); !problem.ok())
            return windowRefusal(problem.message());
        if (std::string problem = networkPortNameProblem(port); !problem.empty())
            return windowRefusal(problem);
    }
    if (Status problem = programOptionsProblem(line.args, internal); !problem.ok())
        return windowRefusal(problem.message());
    return Status::success();
}

Result<EnvironmentMaker> tracedEnvironment(EnvironmentMaker environment,
                                           const std::string& traceFile) {
    if (traceFile.empty()) return environment;
    // Cleared so that an older error is not reported as the reason; if opening the trace sets
    // none, the message falls back to EIO.
    errno = 0;
    auto trace = std::make_shared<PortTrace>(traceFile);
    if (!trace->ok()) {
        return Status::failure(exitcode::kOutput,
                               std::string(kProgramName) + "cannot write the trace \"" +
                                   shownText(traceFile) +
                                   "\": " + std::strerror(errno != 0 ? errno : EIO));
    }
    // The lambda shares ownership of the trace, so it stays open as long as a copy of the maker
    // exists, and every environment made writes to the same one.
    return EnvironmentMaker([trace, environment = std::move(environment)] {
        WorkerEnvironment env = environment();
        env.openPort = tracedOpener(trace, env.openPort);
        return env;
    });
}

}  // namespace vantrel
