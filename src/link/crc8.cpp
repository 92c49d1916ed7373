/*
 * Computes the command frames' checksum one byte at a time from a 256-entry table built at compile
 * time, so nothing has to be initialised before the first call.
 */
#include "link/crc8.hpp"

#include <array>
#include <cstddef>

namespace vantrel {
namespace {

constexpr std::array<uint8_t, 256> makeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        auto crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
        }
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr auto kCrc8Table = makeCrc8Table();

}  // namespace

uint8_t crc8(const uint8_t* bytes, uint16_t count) {
    uint8_t crc = 0;
    // Byte 0x01 alone gives table entry 1, 0x5E; a count of 0 returns 0.
    for (uint16_t i = 0; i < count; ++i) crc = kCrc8Table[crc ^ bytes[i]];
    return crc;
}

}  // namespace vantrel
