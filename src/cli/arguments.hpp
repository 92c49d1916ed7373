#pragma once
// The command line's words read into one value: the switches and their checks, the ports of
// --ports-from, the files of --firmware-dir, and the checks of the paths the program writes to.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/ending.hpp"
#include "link/network_port.hpp"
#include "link/status.hpp"
#include "ui/job_runs.hpp"

namespace vantrel {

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
    // "--json" is one of the words, also where the parser did not get as far as it: a command line
    // refused as a whole still ends its JSON with the exit object.
    bool jsonNamed = false;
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

// The arguments, or the program's ending when the command line itself ends it: --help, --version,
// a word the program does not take.
std::variant<Arguments, Ending> readArguments(int argc, char** argv);

// Whether "--json" is one of the words.
bool namesJson(int argc, char** argv);

// Whether `a` and `b` name the same file (or device).
bool samePath(const std::string& a, const std::string& b);
// Whether `path` is one of the firmware files.
bool namesAFirmwareFile(const Arguments& args, const std::string& path);

// The report file must be none of `ports`, no firmware file, not the trace and not where
// standard output or error goes.
Status checkReportPath(const Arguments& args, const std::vector<std::string>& ports);
// The trace takes one port, and must be neither the port, a firmware file nor where standard
// output or error goes.
Status checkTracePath(const Arguments& args, const std::vector<std::string>& ports);

}  // namespace vantrel
