#pragma once
// The inventory of attached loggers: each port's logger read by the update's own identity
// exchange and nothing after it, so that every logger stays in what it runs, and what an
// update would do for it. The rows are what the command line prints and the station shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/update_offer.hpp"
#include "ui/logger_summary.hpp"

namespace vantrel {

enum class InventoryState {
    application,  // the logger's application answered
    bootloader,   // its bootloader answered: an earlier update did not finish
    noAnswer,     // no valid answer to the identity request
    portError,    // the port could not be opened or failed
    failed,       // anything else (cancelled, the logger reported an error)
};
// "application", "bootloader waiting", "no answer", "port error", "failed"
const char* inventoryStateText(InventoryState state);

struct InventoryRow {
    std::string port;
    InventoryState state = InventoryState::failed;
    std::optional<uint16_t> classCode;
    std::string className;  // "Vantrel"; empty before an answer
    std::string version;    // "1.24" as the application shows it; empty when none answered
    std::optional<uint16_t> blid;
    // The image an update would be measured against: "2" (a built-in image, numbered as
    // --export-firmware takes it) or "file"; empty when none is made for the logger's class.
    std::string image;
    std::string imageVersion;
    std::optional<bool> updateAvailable;  // nothing when it cannot be told
    std::string reason;                   // why a port could not be read, or the logger's note
    int exitCode = 0;                     // the update's code for the port (0: it was read)
};

// The row of a port whose job has ended with `code`; `file` is the run's file (null: the built-in
// images); `portReason` what happened to the port, if anything.
InventoryRow inventoryRow(const std::string& port, const LoggerSummary& logger, int code,
                          const std::string& portReason, const SharedFirmware& file);
// The same with the run's files (none: the built-in images), as an update chooses among them:
// the image is the newest of the logger's class; where the logger's platform decides whether an
// update writes anything, "update" is unknown and the note says how.
InventoryRow inventoryRow(const std::string& port, const LoggerSummary& logger, int code,
                          const std::string& portReason, const std::vector<SharedFirmware>& files);

// The table of the rows, a header line first, columns separated by two blanks.
std::string inventoryTable(const std::vector<InventoryRow>& rows, int32_t firmware);

// 0 when every port was read (whatever needs updating), else the highest code of a port that
// could not be read.
int inventoryStatus(const std::vector<InventoryRow>& rows);

// What an update would do for the logger a job read; nothing when no application answered.
// `file`: the job's file, null for the built-in images.
std::optional<Offer> offerFor(const LoggerSummary& logger, const SharedFirmware& file);
// "update available", "up to date", "no update for this logger"
const char* offerWords(Offer offer);

// What the inventory does and what "update available" means, for --help and the README.
extern const char* const kInventoryHelp;

}  // namespace vantrel
