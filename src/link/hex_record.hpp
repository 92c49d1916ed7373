#pragma once
// Codec between one Intel-HEX style record and its text line, as the bootloader
// speaks it: ':' then upper-case hex pairs (count, address high, address low,
// type, data, checksum), no line end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

constexpr int kMaxRecordData = 64;         // data bytes in one record
constexpr size_t kRecordBufferSize = 260;  // byte record: count, address, type, data, checksum
constexpr size_t kMinLineLength = 11;      // ":LLAAAATTCC"
constexpr size_t lineLengthFor(int dataBytes) {
    return 2 * static_cast<size_t>(dataBytes) + 11;
}
constexpr int kMaxAnyRecordData = 255;  // data bytes in one Intel HEX record of a file

// The codec's working pair. Each worker owns one; the codec functions work on it in place
// and leave behind exactly what the checks below say, also when they fail.
struct FlashBuffer {
    // FlashRecord: [0] count L, [1] address high, [2] address low, [3] type,
    // [4 .. 3+L] data, [4+L] checksum (stored by lineToRecord only).
    std::array<uint8_t, kRecordBufferSize> FlashRecord{};
    std::string FlashLine;

    uint8_t count() const { return FlashRecord[0]; }
    uint16_t address() const { return static_cast<uint16_t>(FlashRecord[1] << 8 | FlashRecord[2]); }
    uint8_t type() const { return FlashRecord[3]; }
    const uint8_t* data() const { return FlashRecord.data() + 4; }
    // Sets count, address, type and the `count` data bytes; the checksum is left to recordToLine.
    void setRecord(uint8_t count, uint16_t address, uint8_t type, const uint8_t* data);
};

// '0'..'9' and 'A'..'F' only; anything else gives false and leaves `value` unchanged.
bool hexDigitValue(char c, uint8_t& value);
// The low four bits of `value` as '0'..'9' or 'A'..'F'.
char nibbleToHex(unsigned value);
// Encodes FlashRecord into FlashLine. False (FlashLine ":") for more than 64 data bytes.
bool recordToLine(FlashBuffer& buf);
// Decodes and checks FlashLine into FlashRecord; false at the first failing check.
bool lineToRecord(FlashBuffer& buf);
// The same checks for a record of any length the Intel HEX layout allows (up to 255 data
// bytes), as compilers and object-file tools write them; the bootloader never sees these.
bool anyLineToRecord(FlashBuffer& buf);
// Two's complement of the 8-bit sum of `pairs` hex pairs; 0 when they sum to 0.
// A character that is no hex digit counts as 0 (callers re-check every answer).
uint8_t hexPairChecksum(std::string_view chars, size_t pairs);
// Same check, but false as soon as a pair is not hex: used for answer lines.
bool hexPairsValid(std::string_view chars, size_t pairs);
// The 8-bit sum of `pairs` hex pairs into `sum`; false (sum unchanged) when there are fewer
// characters or a pair is not hex.
bool hexPairsSum(std::string_view chars, size_t pairs, uint8_t& sum);

// Why `line` does not decode as a record of at most `maxCount` data bytes, in words for a
// message ("checksum wrong" when nothing else is amiss).
std::string whyRecordFails(std::string_view line, int maxCount);

}  // namespace vantrel
