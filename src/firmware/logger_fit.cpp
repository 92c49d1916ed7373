/*
 * Compares an image with what the logger's bootloader reported, stopping at the first misfit. The
 * header's generation is tested first, since it settles how address fields are read; then each
 * data line's byte range is held against the platform's memory map.
 */
#include "firmware/logger_fit.hpp"

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/memory_map.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"

namespace vantrel {

namespace p = protocol;

uint16_t headerGenerationFor(uint16_t bootloaderClass) {
    return bootloaderClass == p::kClassBL3 ? 3 : 2;
}

std::optional<LoggerMisfit> loggerMisfit(const SharedFirmware& file, int32_t source,
                                         uint16_t bootloaderClass, uint16_t platform) {
    TBl3FileHeader header;
    getHeader(file, source, header);
    if (header.orv_bl != headerGenerationFor(bootloaderClass)) {
        return LoggerMisfit{LoggerMisfit::Kind::generation};
    }
    // Comes from the reported platform, not the header's; a platform without a row leaves every
    // region absent.
    TMemoryMap map;
    getMemoryMap(platform, map);
    const bool blocks = bootloaderClass == p::kClassBL3;
    const int32_t last = getLastLine(file, source);
    FlashBuffer record;
    for (int32_t i = 0; i < last; ++i) {
        // A line that does not decode, or that the update skips, is not written; the update
        // refuses the former itself.
        if (!getDecodedLine(file, source, i, record)) continue;
        if (record.count() != p::kDataLineBytes || record.type() != p::kDataType) continue;
        // The same field is a block number for BL3 but a byte address otherwise, so it must become
        // a byte address before the map test.
        const uint64_t first = blocks ? firstAddressOf(record.address()) : record.address();
        // The end is inclusive, like a region's `last`, hence the minus one: a line may finish
        // exactly on a region's final byte.
        if (firstOutside(map, first, first + p::kDataLineBytes - 1)) {
            return LoggerMisfit{LoggerMisfit::Kind::outsideMemory, i};
        }
    }
    return std::nullopt;
}

}  // namespace vantrel
