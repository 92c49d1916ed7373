#pragma once
#include <cstdint>

namespace vantrel {

// 16-bit value from two answer bytes, high byte first.
constexpr uint16_t makeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high * 256 + low);
}

}  // namespace vantrel
