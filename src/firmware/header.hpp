#pragma once
// The header of a firmware image -- for which logger and bootloader it is made -- and the
// reader of the eight "key=value" lines that begin every firmware file.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "link/status.hpp"

namespace vantrel {

struct TBl3FileHeader {
    uint16_t orv_class = 0, orv_verH = 0, orv_verL = 0, orv_platform = 0, orv_print = 0;
    std::string orv_date;     // shown unchanged, e.g. "17.08.2022 15:54:16"
    uint16_t orv_bl = 0;      // bootloader generation 2 or 3; 0xFFFF for anything else
    uint16_t orv_bl_ver = 0;  // bootloader version the image requires
    bool operator==(const TBl3FileHeader&) const = default;
};

// The eight header keys in file order.
constexpr int kHeaderLines = 8;
constexpr std::string_view kHeaderKeys[kHeaderLines] = {
    "bootloader", "bootloader version", "class", "versionH",
    "versionL",   "platform",           "print", "date",
};

// `text` between double quotes, as the file errors name a path, a key or a line.
std::string inQuotes(std::string_view text);

// The text after the first '=' of `line` when the text before it is exactly `key` (case and
// blanks count); otherwise empty.
std::string valueOf(std::string_view line, std::string_view key);

// Reads exactly eight lines (CR LF or LF ends; past the end a line reads as empty) into
// `header`, each field as soon as its line is read, so that after a failure the fields before
// the failing line hold their new values and the others their old ones. The bootloader line
// never fails: "2" and "3" give 2 and 3, anything else 0xFFFF. The numeric lines take a
// decimal integer from 0 to 65535 (an optional '+' allowed); a wrong key, or a value that is
// empty, no integer or out of that range (-1, 65536), fails with "line <n>: <reason>" (code
// kFirmwareFileRefused) and reads no further line. The date line takes any text. The stream is
// left after the last line read.
Status readBl3FileHeader(std::istream& file, TBl3FileHeader& header);

}  // namespace vantrel
