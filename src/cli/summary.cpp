/*
 * Turns the finished ports' results into what the user sees and what the process returns: a table,
 * the report's header and footer, an exit status and, with --json, an exit object. The two finish
 * functions take the same path: work out the status, write the last output, collect the write
 * failures, then build the exit object. That order matters, because a failed write can still
 * change the status and the exit object has to carry the final one. The helpers above them only
 * read the results, so the table, the footer and the counts describe the same outcomes.
 */
#include "cli/summary.hpp"

#include <algorithm>
#include <ctime>

#include "cli/console.hpp"
#include "cli/inventory_view.hpp"
#include "link/eorv.hpp"
#include "ui/job_runs.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "vantrel_version.hpp"

namespace vantrel {

namespace {

// The final message with its note, on one line for a table cell or the report's footer.
std::string oneLine(std::string text) {
    // Each pass shortens the text by one character, so the loop ends; "a\r\nb" becomes "a b". A
    // line feed without a carriage return before it stays as it is.
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, " ");
    return text;
}

// The search starts again from the front after each replacement, so a pair formed by an earlier
// one is caught too: "\r\r\n" becomes "\r\n" and then "\n".
std::string withLineFeeds(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
    return text;
}

// Empty for a port whose run ended without an outcome; its table cell and footer line then show
// only the exit code.
std::string finalText(const PortResult& result) {
    return result.outcome ? result.outcome->text : std::string();
}

// A port without an outcome counts as a fatal failure here, so the table and the footer have a
// number to show for it.
int exitCodeOf(const PortResult& result) {
    return result.outcome ? result.outcome->code : exitcode::kFatal;
}

bool succeeded(const PortResult& result) {
    return result.outcome && result.outcome->code == exitcode::kSuccess;
}

// The exit status of a run: 0 when every port succeeded; the failures' code when they agree.
int runStatus(const std::vector<PortResult>& results) {
    std::vector<std::optional<int>> codes;
    for (const auto& result : results) {
        // A missing outcome is passed on as an empty entry, not as kFatal, so runExitStatus() can
        // tell the two apart.
        codes.push_back(result.outcome ? std::optional<int>(result.outcome->code) : std::nullopt);
    }
    return runExitStatus(codes);
}

// One row per port: port, class, version before and after, result, exit status, duration.
std::string summaryTable(const std::vector<PortResult>& results) {
    std::vector<std::vector<std::string>> rows = {
        {"port", "class", "before", "after", "result", "exit", "time"}};
    // An unknown value, empty or "?", gets a dash so that its cell is not blank. versionAfter
    // needs no such step, as it already holds "-" when there is no new version.
    const auto empty = [](const std::string& s) {
        return s.empty() || s == "?" ? std::string("-") : s;
    };
    for (const auto& result : results) {
        // Fractions of a second are dropped, not rounded: 125.9 becomes 125 and is shown as 2:05.
        const int seconds = static_cast<int>(result.seconds);
        rows.push_back({shownText(result.port), empty(result.logger.loggerClass),
                        empty(result.logger.versionBefore), result.versionAfter,
                        oneLine(finalText(result)), std::to_string(exitCodeOf(result)),
                        format("%d:%02d", seconds / 60, seconds % 60)});
    }
    return columnTable(rows);
}

// Two files give: files "a.bin", "b.bin". The list must not be empty, or the word "file" would
// stand alone; reportHeader() checks that first.
std::string filesNamed(const Arguments& args) {
    std::string text = args.files.size() > 1 ? "files " : "file ";
    for (size_t i = 0; i < args.files.size(); ++i)
        text += (i > 0 ? ", \"" : "\"") + args.files[i] + "\"";
    return text;
}

// How the ports' runs ended, counted: written, found up to date, left alone (nothing written,
// on purpose: another ending without a failure, or an older image refused) and failed.
struct JobTally {
    int written = 0, upToDate = 0, leftAlone = 0, failed = 0;
};

// Each result adds to exactly one count, so the four add up to the number of ports. The order of
// the tests matters: an up-to-date port that ended with the success code would otherwise be
// counted as left alone.
JobTally tallyOf(const std::vector<PortResult>& results) {
    JobTally tally;
    for (const auto& result : results) {
        const auto& outcome = result.outcome;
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

std::vector<std::string> reportFooter(const std::vector<PortResult>& results, int status) {
    std::vector<std::string> footer;
    const bool several = results.size() > 1;
    for (const auto& result : results) {
        // Several ports give "Result COM3: ... (exit 0)", a single one "Result: ... (exit 0)".
        footer.push_back("Result" + (several ? " " + result.port : std::string()) + ": " +
                         oneLine(finalText(result)) + " (exit " +
                         std::to_string(exitCodeOf(result)) + ")");
    }
    footer.push_back("Exit status: " + std::to_string(status));
    return footer;
}

// A failed write of the output, the report or the trace turns success into exit 5 and leaves a
// failure's code as it is; each is told on standard error.
void addWriteFailures(Ending& ending, std::vector<std::string> failures) {
    for (const auto& failure : failures)
        ending.standardError += "vantrel-update: " + shownText(failure) + "\n";
    if (!failures.empty() && ending.status == exitcode::kSuccess) ending.status = exitcode::kOutput;
}

}  // namespace

// An empty file list means that the images built into the program are used. The lines are returned
// unescaped; openReport() passes each through shownText() as it writes it.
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

// The status is kFirmwareFile whatever the reason. Standard error gets the reason with plain line
// feeds, while the exit object is given the original text.
Ending firmwareRefusedEnding(const FirmwareRefusal& refusal, const std::vector<std::string>& ports,
                             bool json) {
    Ending ending;
    ending.status = exitcode::kFirmwareFile;
    ending.standardError = withLineFeeds(shownText(refusal.reason, LineBreaks::kept)) + "\n";
    if (!json) return ending;
    JsonObject exit = exitObject(exitcode::kFirmwareFile, refusal.reason, ports);
    // Only a refusal that comes with a signature verdict adds these members; the other refusals
    // carry their reason in the exit object's text alone.
    if (refusal.signature) {
        addSignatureMembers(exit, *refusal.signature);
        exit["reason"] = refusal.reason;
    }
    ending.exitObject = std::move(exit);
    return ending;
}

// In JSON mode `results` must hold at least one port, because the text of a run without several
// ports is read from the first result.
Ending finishUpdate(TerminalOutput& out, const std::vector<PortResult>& results,
                    const PortTrace* trace, bool abandoned) {
    Ending ending;
    // An abandoned run reports the interrupt, whatever the ports that did finish returned.
    ending.status = abandoned ? console::kInterruptedExit : runStatus(results);
    const bool several = results.size() > 1;
    if (several) {
        std::string table = summaryTable(results);
        table.pop_back();  // the message adds the last line end
        out.message("", table);
    }
    // The report is closed before the failures are collected, since an error in writing the footer
    // or closing the file shows up only here. The footer therefore carries the status as it was
    // before any write failure.
    out.closeReport(reportFooter(results, ending.status));
    auto failures = out.writeFailures();
    if (trace && !trace->writeFailure().empty()) {
        failures.push_back("cannot write the trace \"" + trace->path() +
                           "\": " + trace->writeFailure());
    }
    addWriteFailures(ending, failures);
    if (!out.options().json) return ending;
    // This counts exit codes, so a port that was left alone with the success code is among those
    // that succeeded, although tallyOf() lists it separately.
    const auto succeededCount = std::count_if(results.begin(), results.end(), succeeded);
    const std::string text =
        several ? format("%d of %d ports succeeded", static_cast<int>(succeededCount),
                         static_cast<int>(results.size()))
                : withLineFeeds(finalText(results.front()));
    std::vector<std::string> ports;
    for (const auto& result : results) ports.push_back(result.port);
    // Built after addWriteFailures(), so that a success turned into kOutput is what the object
    // reports.
    JsonObject exit = exitObject(ending.status, text, ports);
    const JobTally tally = tallyOf(results);
    exit["written"] = tally.written;
    exit["up_to_date"] = tally.upToDate;
    exit["left_alone"] = tally.leftAlone;
    exit["failed"] = tally.failed;
    ending.exitObject = std::move(exit);
    return ending;
}

Ending finishInventory(TerminalOutput& out, const std::vector<InventoryRow>& rows, int32_t firmware,
                       bool csv, const std::vector<std::string>& ports, bool abandoned) {
    // The rows are written first, because writeFailures() can report only what has already been
    // attempted.
    writeInventory(out, rows, firmware, csv);
    Ending ending;
    ending.status = abandoned ? console::kInterruptedExit : inventoryStatus(rows);
    addWriteFailures(ending, out.writeFailures());
    if (!out.options().json) return ending;
    // Only rows with exit code 0 count as read: three rows of which one failed give "2 of 3 ports
    // read".
    const auto read = std::count_if(rows.begin(), rows.end(),
                                    [](const InventoryRow& r) { return r.exitCode == 0; });
    ending.exitObject = exitObject(
        ending.status,
        format("%d of %d ports read", static_cast<int>(read), static_cast<int>(rows.size())),
        ports);
    return ending;
}

}  // namespace vantrel
