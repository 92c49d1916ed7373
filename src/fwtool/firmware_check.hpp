#pragma once
// Firmware files read as the updater reads them, and checked against the rules of the logger.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "firmware/header.hpp"
#include "fwtool/image.hpp"

namespace vantrel::fwtool {

struct LoadedFirmware {
    TBl3FileHeader header;
    BlockImage blocks;
    std::map<uint16_t, int> fileLineOf;  // the file line of each block's record
    int endLine = 0;                     // the file line of the end record
};

// Reads a firmware file as the update does: the eight header lines, the end record as the last
// line, every record line decodable by the bootloader codec. Beyond that, every line before the
// end record must be a 64-byte data record (the update would skip any other in silence) and no
// block may come twice. FwError `"x.fw" line N: reason`.
LoadedFirmware loadFirmware(const std::string& path);

// What the logger the image is meant for must match; unset fields are not compared.
struct Expected {
    std::optional<uint16_t> platform;
    std::optional<uint16_t> print;
};

// The header rules, the memory map of the header's platform (every block inside it) and the
// vector table. FwError `"x.fw" line N: reason` (without a line where none is to blame).
void checkFirmware(const std::string& path, const LoadedFirmware& firmware,
                   const Expected& expected);

}  // namespace vantrel::fwtool
