/*
 * Turns what a finished identity job learned about a port's logger into a row, a table and an exit
 * status, and works out what an update would offer that logger. inventoryRow derives the state
 * from the job's code first, and the state then decides whether an offer is worked out or a reason
 * is filled in. Only a row in the application state gets an image and an update answer, because a
 * bootloader's answer carries no firmware version to compare. Nothing is kept between calls:
 * inventoryTable and inventoryStatus work on the finished rows alone.
 */
#include "ui/inventory.hpp"

#include <algorithm>

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "firmware/update_offer.hpp"
#include "link/device_protocol.hpp"
#include "link/eorv.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

const char* const kInventoryHelp =
    R"(--inventory reads each port's logger by the update's first exchange (its identity, with the
exchange's attempts and no repeat) and sends nothing after it: every logger stays in what it
runs. The exit status is 0 when every port was read, whatever needs updating, else the highest
code of a port that could not be read (10, 11, 30, ...).

An update is available for a logger when its application's version is lower than the image it
would get: the newest of its class among the files (--file), else among the built-in images. The
application does not tell its platform, and the bootloader picks the image for the platform: where
the platforms' images differ, "update" is unknown and the note says how ("1.24 if platform 23;
1.16 is platform 16's newest"). --only-outdated leaves every other logger in its application,
reported "up to date" (exit 0); one whose platform decides is switched into its bootloader to
learn it and, with nothing to write, started again.)";

namespace {

constexpr const char* kNoValidAnswer = "no valid answer to the identity request";
constexpr const char* kBuiltInNote =
    "image: the newest built-in image of the logger's class; an update writes the one its "
    "bootloader's platform takes.";

// The code is looked at before the class, so a logger that answered in a job that then failed is
// not listed as application or bootloader. A negative class code means that none was read; it is
// tested before the cast, which would turn -1 into 65535.
InventoryState stateOf(const LoggerSummary& logger, int code) {
    if (code == exitcode::kSuccess) {
        const bool bootloader =
            logger.classCode >= 0 &&
            protocol::isBootloaderClass(static_cast<uint16_t>(logger.classCode));
        return bootloader ? InventoryState::bootloader : InventoryState::application;
    }
    if (code == err::kPortNotReady || code == err::kPortIo) return InventoryState::portError;
    if (code == err::kNoAnswer) return InventoryState::noAnswer;
    return InventoryState::failed;
}

std::string imageName(int32_t source) {
    return source == kLoadedFile ? std::string("file") : std::to_string(source);
}

void addOffer(InventoryRow& row, const LoggerSummary& logger,
              const std::vector<SharedFirmware>& files) {
    const auto cls = static_cast<uint16_t>(logger.classCode);
    const auto version = static_cast<uint16_t>(logger.versionWord);
    UpdateOffer offer = updateOffer(nullptr, kNoFirmware, cls, version);
    // As soon as the run has files, the built-in offer is dropped, so a built-in image never
    // stands in for files that do not fit the logger.
    if (!files.empty()) offer = {};
    for (const SharedFirmware& file : files) {
        const UpdateOffer o = updateOffer(file, kLoadedFile, cls, version);
        // Files without an image for the class are passed over, and the strict comparison keeps
        // the earlier file when versions are equal: of the version words 116, 124 and 124, the
        // second file's offer stays.
        if (o.source >= 0 && (offer.source < 0 || o.version > offer.version)) offer = o;
    }
    // Set before the return below, so that a logger without a fitting image still gets an answer
    // and its cell does not read "unknown".
    row.updateAvailable = offer.offer == Offer::available;
    if (offer.source < 0) return;
    row.image = imageName(offer.source);
    row.imageVersion = versionText(offer.version);
    // A note means that the platform decides, so the answer set above is withdrawn again. The
    // image and its version stay in the row as the newest candidate.
    if (std::string note = platformNote(files, cls, version); !note.empty()) {
        row.updateAvailable.reset();
        row.reason = std::move(note);
    }
}

std::string orDash(const std::string& text) {
    return text.empty() ? std::string("-") : text;
}

std::string yesNo(const std::optional<bool>& value) {
    if (!value) return "unknown";
    return *value ? "yes" : "no";
}

std::string classCell(const InventoryRow& row) {
    if (!row.classCode) return "-";
    return row.className + " (" + std::to_string(*row.classCode) + ")";
}

}  // namespace

const char* inventoryStateText(InventoryState state) {
    switch (state) {
        case InventoryState::application:
            return "application";
        case InventoryState::bootloader:
            return "bootloader waiting";
        case InventoryState::noAnswer:
            return "no answer";
        case InventoryState::portError:
            return "port error";
        case InventoryState::failed:
            return "failed";
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so a
    // compiler can warn when a new state is given no text.
    return "failed";
}

InventoryRow inventoryRow(const std::string& port, const LoggerSummary& logger, int code,
                          const std::string& portReason, const SharedFirmware& file) {
    // A null file becomes an empty list, not a list holding a null pointer: addOffer takes any
    // non-empty list as a sign to leave the built-in images out.
    return inventoryRow(port, logger, code, portReason,
                        file ? std::vector<SharedFirmware>{file} : std::vector<SharedFirmware>{});
}

InventoryRow inventoryRow(const std::string& port, const LoggerSummary& logger, int code,
                          const std::string& portReason, const std::vector<SharedFirmware>& files) {
    InventoryRow row;
    row.port = port;
    row.exitCode = code;
    row.state = stateOf(logger, code);
    // Filled whatever the code is, so a port whose job failed after the logger had answered still
    // shows the class that was read. Without both values the optional class stays empty and the
    // table prints "-".
    if (logger.classCode >= 0 && logger.versionWord >= 0) {
        const auto cls = static_cast<uint16_t>(logger.classCode);
        row.classCode = cls;
        row.className = classToStr(cls, 0xFFFF);
        // A bootloader's answer carries its own version, not the firmware's.
        if (!protocol::isBootloaderClass(cls)) row.version = versionText(logger.versionWord);
    }
    if (logger.blid >= 0) row.blid = static_cast<uint16_t>(logger.blid);
    switch (row.state) {
        case InventoryState::application:
            addOffer(row, logger, files);
            break;
        case InventoryState::bootloader:
            row.reason = text::kFoundInBootloader;
            break;
        case InventoryState::noAnswer:
            row.reason = kNoValidAnswer;
            break;
        case InventoryState::portError:
            // What is known about this very port goes before the general text for the code, and
            // passes through shownText like the other text that comes from outside.
            row.reason = portReason.empty() ? errorText(code, port).text : shownText(portReason);
            break;
        case InventoryState::failed:
            row.reason = errorText(code, port).text;
            break;
    }
    return row;
}

std::string inventoryTable(const std::vector<InventoryRow>& rows, int32_t firmware) {
    std::vector<std::vector<std::string>> cells = {
        {"port", "state", "class", "version", "BLID", "image", "image version", "update", "note"}};
    for (const InventoryRow& row : rows) {
        cells.push_back({shownText(row.port), inventoryStateText(row.state), classCell(row),
                         orDash(row.version), row.blid ? std::to_string(*row.blid) : "-",
                         orDash(row.image), orDash(row.imageVersion), yesNo(row.updateAvailable),
                         row.reason});
    }
    std::string out = columnTable(cells);
    // The note speaks of built-in images only, so it is left off when the run compares against a
    // loaded file.
    if (firmware != kLoadedFile) out += std::string(kBuiltInNote) + "\n";
    return out;
}

int inventoryStatus(const std::vector<InventoryRow>& rows) {
    int status = exitcode::kSuccess;
    // Starting from success makes an empty list count as read, and one failed port is enough to
    // change the result: the codes 0, 10 and 30 give 30.
    for (const InventoryRow& row : rows) status = std::max(status, row.exitCode);
    return status;
}

std::optional<Offer> offerFor(const LoggerSummary& logger, const SharedFirmware& file) {
    // The negative class code has to be ruled out first, because the cast in the bootloader test
    // would make a valid-looking class of it.
    if (logger.classCode < 0 || logger.versionWord < 0 ||
        protocol::isBootloaderClass(static_cast<uint16_t>(logger.classCode))) {
        return std::nullopt;
    }
    return updateOffer(file, file ? kLoadedFile : kNoFirmware,
                       static_cast<uint16_t>(logger.classCode),
                       static_cast<uint16_t>(logger.versionWord))
        .offer;
}

const char* offerWords(Offer offer) {
    switch (offer) {
        case Offer::available:
            return "update available";
        case Offer::upToDate:
            return "up to date";
        case Offer::noImage:
            return "no update for this logger";
    }
    return "";
}

}  // namespace vantrel
