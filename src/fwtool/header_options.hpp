#pragma once
// Header values as a firmware engineer types them: codes by number or name, "1.24" versions.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "firmware/header.hpp"
#include "link/status.hpp"

namespace vantrel::fwtool {

// A number: decimal, or hexadecimal after "0x" (with `base` 0), or in the `base` given;
// a failure naming `what` when it is none or greater than `max`.
Result<uint64_t> parseNumber(std::string_view text, uint64_t max, std::string_view what,
                             int base = 0);

// A class, platform or print code by number, or by its name in the name tables (letter case
// ignored). A class name may depend on the print, so the print comes along.
Result<uint16_t> classCode(std::string_view text, uint16_t print);
Result<uint16_t> platformCode(std::string_view text);
Result<uint16_t> printCode(std::string_view text);

// "1.24" into the header's major and minor parts, each 0 to 255. The minor has two digits or
// more: the logger shows it with two ("1.5" would be shown as 1.05), so "1.5" is refused.
Status parseVersion(std::string_view text, TBl3FileHeader& header);

// Refuses a date that is not "dd.mm.yyyy hh:mm:ss" with a real day and time.
Status checkFirmwareDate(std::string_view text);

// The date as the built-in images write it: "17.08.2022 15:54:16".
std::string firmwareDate(const std::tm& local);

}  // namespace vantrel::fwtool
