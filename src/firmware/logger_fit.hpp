#pragma once
// Whether an image may go into a logger, judged by what the logger's bootloader reported about
// itself, never by what the image's header claims: the header is text anyone can write, and a
// block outside the logger's memory can overwrite what its bootloader needs.
#include <cstdint>
#include <optional>

#include "firmware/catalogue.hpp"

namespace vantrel {

// The bootloader generation an image's header must name for the bootloader of class
// `bootloaderClass`: 3 for "BL3", whose address fields number 64-byte blocks; 2 for "BL" and
// "BL2", whose address fields are byte addresses.
uint16_t headerGenerationFor(uint16_t bootloaderClass);

// Why source `source` must not be written to the logger (its header names another bootloader
// generation, or a data line's bytes lie outside the memory map of `platform` as that
// bootloader addresses them); nothing when every line the update writes fits.
struct LoggerMisfit {
    enum class Kind { generation, outsideMemory } kind;
    int32_t line = -1;  // the line index outside the memory map
};
std::optional<LoggerMisfit> loggerMisfit(const SharedFirmware& file, int32_t source,
                                         uint16_t bootloaderClass, uint16_t platform);

}  // namespace vantrel
