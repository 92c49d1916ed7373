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

// `environment` with every port it opens tracing into `traceFile` (none when empty). `error` is
// the message for a trace file that cannot be written (the window then runs without a trace);
// empty when there is none.
std::function<WorkerEnvironment()> tracedEnvironment(std::function<WorkerEnvironment()> environment,
                                                     const std::string& traceFile,
                                                     std::string& error);

}  // namespace vantrel
