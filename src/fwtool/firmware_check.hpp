#pragma once
// Firmware files as vantrel-fw reads and checks them: the updater's own check
// (firmware/firmware_check.hpp), and beyond it the rules of the images vantrel-fw makes.
#include <cstdint>
#include <optional>
#include <string>

#include "firmware/firmware_check.hpp"
#include "fwtool/image.hpp"
#include "link/status.hpp"

namespace vantrel::fwtool {

using LoadedFirmware = FirmwareImage;

// Reads a firmware file as the update does; beyond that, every line before the end record must
// be a 64-byte data record (the update would skip any other in silence). A failure says
// `"x.fw" line N: reason`.
Result<LoadedFirmware> loadFirmware(const std::string& path);

// What the logger the image is meant for must match; unset fields are not compared.
struct Expected {
    std::optional<uint16_t> platform;
    std::optional<uint16_t> print;
};

// The header rules of the images vantrel-fw makes, what a logger needs to start the image (the
// updater's check) and the expected platform and print. A failure says `"x.fw" line N: reason`
// (without a line where none is to blame).
Status checkFirmware(const std::string& path, const LoadedFirmware& firmware,
                     const Expected& expected);

}  // namespace vantrel::fwtool
