#pragma once
#include <cstdint>

namespace vantrel {

// CRC-8 of the command frames: Dallas/Maxim 1-Wire (CRC-8/MAXIM-DOW),
// polynomial x^8 + x^5 + x^4 + 1 reflected (0x8C), initial value 0, no final XOR.
// Check value: "123456789" gives 0xA1.
uint8_t crc8(const uint8_t* bytes, uint16_t count);

}  // namespace vantrel
