#pragma once
// Display names of the three identity codes a logger, its bootloader and every firmware image
// carry (class, platform, print), and the validity tests built on them. A code without a row
// shows as "?"; 0xFFFF never has a row and stands for "no valid code".
#include <cstdint>
#include <string>

namespace vantrel {

constexpr uint16_t kInvalidCode = 0xFFFF;

// Name of a class code; for the classes sold in board variants the print code picks the name.
// Pass kInvalidCode as print when no print is at hand.
std::string classToStr(uint16_t classCode, uint16_t printCode);
std::string platformToStr(uint16_t platformCode);
std::string printToStr(uint16_t printCode);

// The code itself when it has a row in its name table, else kInvalidCode.
uint16_t validClass(uint16_t classCode);
uint16_t validPlatform(uint16_t platformCode);
uint16_t validPrint(uint16_t printCode);

}  // namespace vantrel
