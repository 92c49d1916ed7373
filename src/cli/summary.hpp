#pragma once
// How a run is summed up at its end: the table of several ports, the report file's header and
// footer, the inventory's rows, the output failures and the --json exit object.
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/ending.hpp"
#include "cli/firmware_files.hpp"
#include "cli/terminal_view.hpp"
#include "link/port_trace.hpp"
#include "ui/inventory.hpp"
#include "ui/job_outcome.hpp"

namespace vantrel {

// What the summary shows of one port's run.
struct PortResult {
    std::string port;
    std::optional<JobOutcome> outcome;  // none: the run ended without one (a failure, exit 1)
    LoggerSummary logger;               // what the logger said before the update
    std::string versionAfter;           // the logger's version after a successful update; else "-"
    double seconds = 0;
};

// The report file's first lines: program, date, ports, firmware.
std::vector<std::string> reportHeader(const Arguments& args, const std::vector<std::string>& ports);

// The ending of a run whose firmware file was refused: the reason in its own words; the exit
// object names it, with the signature's verdict when that was it.
Ending firmwareRefusedEnding(const FirmwareRefusal& refusal, const std::vector<std::string>& ports,
                             bool json);

// The update's end: the table of several ports, the report's footer, the output failures and
// the exit object. `abandoned`: a second interrupt ended the run.
Ending finishUpdate(TerminalOutput& out, const std::vector<PortResult>& results,
                    const PortTrace* trace, bool abandoned);

// The inventory's end: its rows (a table, CSV or JSON), the output failures and the exit object.
Ending finishInventory(TerminalOutput& out, const std::vector<InventoryRow>& rows, int32_t firmware,
                       bool csv, const std::vector<std::string>& ports, bool abandoned);

}  // namespace vantrel
