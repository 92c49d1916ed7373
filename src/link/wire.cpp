/*
 * Computes and tests the two integrity marks of the link: the CRC-8 in a frame's last byte and the
 * checksum pair that closes a record line.
 */
#include "link/wire.hpp"

#include "link/crc8.hpp"
#include "link/hex_record.hpp"

namespace vantrel::wire {

void sealFrame(uint8_t* frame) {
    frame[kFrameCrcAt] = crc8(frame, kFrameCrcAt);
}

bool frameSealed(const uint8_t* frame) {
    return crc8(frame, kFrameCrcAt) == frame[kFrameCrcAt];
}

void sealLine(char* line, size_t length) {
    if (length < 3) return;
    const size_t checksumAt = length - 2;
    // Skips the ':' and stops before the old checksum: with length 11, checksumAt is 9 and pairs
    // holds 8 characters, so four pairs are summed.
    const std::string_view pairs(line + 1, checksumAt - 1);
    const uint8_t checksum = hexPairChecksum(pairs, pairs.size() / 2);
    line[checksumAt] = nibbleToHex(checksum >> 4);
    line[checksumAt + 1] = nibbleToHex(checksum);
}

void sealLine(uint8_t* line, size_t length) {
    sealLine(reinterpret_cast<char*>(line), length);
}

bool lineSealed(std::string_view line) {
    if (line.empty()) return false;
    const std::string_view pairs = line.substr(1);
    const size_t count = pairs.size() / 2;
    uint8_t sum = 0;
    return hexPairsSum(pairs, count, sum) && sum == 0;
}

}  // namespace vantrel::wire
