#pragma once
// The desktop window's command line, the same on every platform: --help, --version,
// --trace FILE and the station's options beside the program options ("mf:+", ...).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_thread.hpp"
#include "link/status.hpp"
#include "ui/options.hpp"

namespace vantrel {

struct WindowCommandLine {
    // --help or --version: this text is printed and the window does not start.
    std::optional<std::string> terminalAnswer;
    std::string traceFile;          // --trace FILE: the events on every job's port go to FILE
    StationOptions station;         // --station, --port, --auto, --log
    SignaturePolicy signature;      // --trusted-key, --require-signature and the key folders
    std::vector<std::string> args;  // the rest, for the program options
};

// The window does not start on a failure here; its message is printed as it stands (it begins
// with the program's name) and its code is the program's exit status.

// `args` are the program's arguments after its name; `version` is the program's version. A
// failure (exitcode::kUsage) for an option without its value, a key or site list that cannot be
// used.
Result<WindowCommandLine> parseWindowCommandLine(std::vector<std::string> args,
                                                 const std::string& version);

// What the windows refuse of their command line, in the command line's words (exitcode::kUsage):
// a word that is no option or a program option that would do nothing (`internal`: internal mode
// is on), a station port that is an option or a switch, a network port name that is malformed.
Status windowCommandLineProblem(const WindowCommandLine& line, bool internal);

using EnvironmentMaker = std::function<WorkerEnvironment()>;

// `environment` with every port it opens tracing into `traceFile` (none when empty). A failure
// (exitcode::kOutput, as the command line's) when the trace file cannot be written.
Result<EnvironmentMaker> tracedEnvironment(EnvironmentMaker environment,
                                           const std::string& traceFile);

}  // namespace vantrel
