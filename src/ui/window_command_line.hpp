#pragma once
// The desktop window's command line, the same on every platform: --help, --version,
// --trace FILE and the station's options beside the program options ("mf:+", ...).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_thread.hpp"
#include "ui/options.hpp"

namespace vantrel {

struct WindowCommandLine {
    // --help or --version: this text is printed and the window does not start.
    std::optional<std::string> terminalAnswer;
    std::string traceFile;          // --trace FILE: the events on every job's port go to FILE
    StationOptions station;         // --station, --port, --auto, --log
    SignaturePolicy signature;      // --trusted-key, --require-signature and the key folders
    std::string error;              // an option without its value: the window does not start
    std::vector<std::string> args;  // the rest, for the program options
};

// `args` are the program's arguments after its name; `version` is the program's version.
WindowCommandLine parseWindowCommandLine(std::vector<std::string> args, const std::string& version);

// What the windows refuse of their command line, in the command line's words: a word that is no
// option or a program option that would do nothing (`internal`: internal mode is on), a station
// port that is an option or a switch, a network port name that is malformed. Empty when the
// window may start.
std::string windowCommandLineProblem(const WindowCommandLine& line, bool internal);

// `environment` with every port it opens tracing into `traceFile` (none when empty). `error` is
// the message for a trace file that cannot be written (the window then does not start, as the
// command line does not); empty when there is none.
std::function<WorkerEnvironment()> tracedEnvironment(std::function<WorkerEnvironment()> environment,
                                                     const std::string& traceFile,
                                                     std::string& error);

}  // namespace vantrel
