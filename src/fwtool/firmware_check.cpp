#include "fwtool/firmware_check.hpp"

#include "fwtool/header_options.hpp"

namespace vantrel::fwtool {

namespace {

// The line of the header that holds each field, for messages.
constexpr int kPlatformLine = 6;
constexpr int kPrintLine = 7;
constexpr int kDateLine = 8;

[[noreturn]] void failAt(const std::string& path, int line, const std::string& reason) {
    throw FwError("\"" + path + "\"" + (line > 0 ? " line " + std::to_string(line) : "") + ": " +
                  reason);
}

void checkExpected(const std::string& path, const TBl3FileHeader& header,
                   const Expected& expected) {
    if (expected.platform && *expected.platform != header.orv_platform) {
        failAt(path, kPlatformLine,
               "made for platform " + std::to_string(header.orv_platform) + ", not " +
                   std::to_string(*expected.platform));
    }
    if (expected.print && *expected.print != header.orv_print) {
        failAt(path, kPrintLine,
               "made for print " + std::to_string(header.orv_print) + ", not " +
                   std::to_string(*expected.print));
    }
}

}  // namespace

LoadedFirmware loadFirmware(const std::string& path) {
    Result<FirmwareImage> image = readFirmwareImage(path, {.onlyDataRecords = true});
    if (!image.ok()) throw FwError(image.status().message());
    return std::move(image).value();
}

void checkFirmware(const std::string& path, const LoadedFirmware& firmware,
                   const Expected& expected) {
    try {
        checkHeader(firmware.header);
    } catch (const FwError& error) {
        failAt(path, 0, error.what());
    }
    // The images vantrel-fw makes carry a real date; whatever else is there came from elsewhere.
    try {
        checkFirmwareDate(firmware.header.orv_date);
    } catch (const FwError& error) {
        failAt(path, kDateLine, error.what());
    }
    checkExpected(path, firmware.header, expected);
    if (const Status startable = checkStartable(path, firmware); !startable.ok()) {
        throw FwError(startable.message());
    }
}

}  // namespace vantrel::fwtool
