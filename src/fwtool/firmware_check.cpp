/*
 * Loads a firmware file and checks it, reporting each failure as a Status with the code
 * kFwFailure. checkFirmware goes from the header to the date, the caller's expectations and last
 * whether the image can start, and stops at the first fault. Its helpers report by throwing
 * detail::Fault, which asStatus turns into the returned Status, so they must be called inside its
 * lambda.
 */
#include "fwtool/firmware_check.hpp"

#include "fwtool/detail/fault.hpp"
#include "fwtool/header_options.hpp"
#include "fwtool/image.hpp"

namespace vantrel::fwtool {

namespace {

// The line of the header that holds each field, for messages.
constexpr int kPlatformLine = 6;
constexpr int kPrintLine = 7;
constexpr int kDateLine = 8;

// A line of 0 stands for a fault that belongs to no single line: the message then has the quoted
// path and the reason, without a number.
[[noreturn]] void failAt(const std::string& path, int line, const std::string& reason) {
    throw detail::Fault("\"" + path + "\"" + (line > 0 ? " line " + std::to_string(line) : "") +
                        ": " + reason);
}

// An expectation left unset is not compared. A file wrong in both values is reported for its
// platform, which is tested first.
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

Result<LoadedFirmware> loadFirmware(const std::string& path) {
    Result<FirmwareImage> image = readFirmwareImage(path, {.onlyDataRecords = true});
    // The updater's refusal, with vantrel-fw's code.
    if (!image.ok()) return Status::failure(kFwFailure, image.status().message());
    return image;
}

Status checkFirmware(const std::string& path, const LoadedFirmware& firmware,
                     const Expected& expected) {
    return detail::asStatus([&] {
        if (const Status header = checkHeader(firmware.header); !header.ok()) {
            failAt(path, 0, header.message());
        }
        // The images vantrel-fw makes carry a real date; whatever else is there came from
        // elsewhere.
        if (const Status date = checkFirmwareDate(firmware.header.orv_date); !date.ok()) {
            failAt(path, kDateLine, date.message());
        }
        checkExpected(path, firmware.header, expected);
        const Status startable = checkStartable(path, firmware);
        // checkStartable was given the path itself, so its message goes on without failAt's
        // prefix.
        if (!startable.ok()) throw detail::Fault(startable.message());
    });
}

}  // namespace vantrel::fwtool
