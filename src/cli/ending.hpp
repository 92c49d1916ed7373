#pragma once
// How the program ends, as one value. Every way out makes one: a usage error, a refused firmware
// file, output that cannot be written, the end of a run, an exception; main() writes it once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal_view.hpp"
#include "link/status.hpp"
#include "ui/texts.hpp"

namespace vantrel {

struct Ending {
    int status = exitcode::kSuccess;  // the exit status
    // The program's last words, written as they stand: standard output first (--help), then
    // standard error (a usage error).
    std::string standardOutput;
    std::string standardError;
    // The last object of --json; none when the output is not JSON.
    std::optional<JsonObject> exitObject;
    // A run abandoned by a second interrupt: its workers may still use its jobs, so the program
    // ends without tearing them down.
    std::shared_ptr<void> abandonedRun;
};

// The last JSON object of a run: the program's exit status and message, with the port (every
// port, comma-separated, when several).
JsonObject exitObject(int status, const std::string& text, const std::vector<std::string>& ports);

// The ending of a program refused before its jobs: "vantrel-update: MESSAGE" on standard error,
// the message shown escaped (it names the user's words, ports and files); with `json` the exit
// object, so that the reader of --json does not find the stream cut off.
Ending refusedEnding(const Status& refusal, const std::vector<std::string>& ports, bool json);

// Writes the ending's words and exit object; the exit status is the caller's to return.
void writeEnding(const Ending& ending);

// The end of an abandoned run: what was written is flushed and the process ends, nothing torn
// down.
[[noreturn]] void endAbandonedProgram(int status);

}  // namespace vantrel
