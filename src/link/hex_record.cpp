/*
 * Turns records into text lines and back inside one FlashBuffer, and puts into words why a line
 * was rejected. Both decoders share one routine and differ only in the data length they accept.
 * Encoding appends a checksum that makes the bytes of a record add up to 0 modulo 256, and
 * decoding tests for that sum. The buffer is changed in place, so a failed call can leave it
 * partly overwritten.
 */
#include "link/hex_record.hpp"

#include <algorithm>

namespace vantrel {

void FlashBuffer::setRecord(uint8_t count, uint16_t address, uint8_t type, const uint8_t* bytes) {
    FlashRecord[0] = count;
    FlashRecord[1] = static_cast<uint8_t>(address >> 8);
    FlashRecord[2] = static_cast<uint8_t>(address & 0xFF);
    FlashRecord[3] = type;
    // The cap is 255, the largest count a byte can hold; the copy then ends at index 258 and
    // leaves index 259 for the checksum.
    std::copy_n(bytes, std::min<size_t>(count, kRecordBufferSize - 5), FlashRecord.begin() + 4);
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int8_t kNoHexDigit = -1;

// Every character's value as an upper-case hex digit, kNoHexDigit for the others: one look-up
// per character, as a firmware image's lines hold tens of thousands of them.
struct HexDigitValues {
    int8_t of[256];
};

constexpr HexDigitValues makeHexDigitValues() {
    HexDigitValues values{};
    // Zero is a valid digit value, so without this fill each unlisted character would decode as
    // '0'.
    for (int8_t& value : values.of) value = kNoHexDigit;
    for (int digit = 0; digit < 16; ++digit) {
        values.of[static_cast<uint8_t>(kHexDigits[digit])] = static_cast<int8_t>(digit);
    }
    return values;
}

constexpr HexDigitValues kHexDigitValues = makeHexDigitValues();

}  // namespace

bool hexDigitValue(char c, uint8_t& value) {
    // A plain char may be signed; without the cast, characters from 0x80 up could index before the
    // table.
    const int8_t digit = kHexDigitValues.of[static_cast<uint8_t>(c)];
    if (digit == kNoHexDigit) return false;
    value = static_cast<uint8_t>(digit);
    return true;
}

char nibbleToHex(unsigned value) {
    return kHexDigits[value & 0x0F];
}

namespace {

void appendHexByte(std::string& line, uint8_t byte) {
    line.push_back(nibbleToHex(byte >> 4));
    line.push_back(nibbleToHex(byte));
}

// Decodes the pair at `pair`; false when either character is no hex digit.
bool decodePair(const char* pair, uint8_t& byte) {
    const int high = kHexDigitValues.of[static_cast<uint8_t>(pair[0])];
    const int low = kHexDigitValues.of[static_cast<uint8_t>(pair[1])];
    // -1 has all its bits set, so the OR is negative if either half is, while two digits (0 to 15)
    // never make it negative.
    if ((high | low) < 0) return false;  // kNoHexDigit in either
    byte = static_cast<uint8_t>(high << 4 | low);
    return true;
}

}  // namespace

bool recordToLine(FlashBuffer& buf) {
    buf.FlashLine.clear();
    buf.FlashLine.push_back(':');
    const uint8_t count = buf.FlashRecord[0];
    if (count > kMaxRecordData) return false;
    buf.FlashLine.reserve(lineLengthFor(count));
    uint8_t sum = 0;
    for (size_t i = 0; i < size_t{count} + 4; ++i) {
        appendHexByte(buf.FlashLine, buf.FlashRecord[i]);
        sum = static_cast<uint8_t>(sum + buf.FlashRecord[i]);
    }
    // For the end record 00 00 00 01 the sum is 1 and the checksum FF; a sum of 0 gives 256, which
    // the cast turns into 00.
    appendHexByte(buf.FlashLine, static_cast<uint8_t>(256 - sum));
    return true;
}

namespace {

bool decodeLine(FlashBuffer& buf, int maxCount) {
    const std::string& line = buf.FlashLine;
    if (line.size() < kMinLineLength) return false;
    if (line[0] != ':') return false;
    uint8_t count = 0;
    if (!decodePair(line.data() + 1, count)) return false;
    // Stored before the limit is checked, so a record that is too long still leaves its count
    // here.
    buf.FlashRecord[0] = count;
    if (count > maxCount) return false;
    // The loop below relies on this exact length: after the first three characters, 2 * (count +
    // 4) remain, so the pointer meets `end` precisely. With count 255 the last write lands on
    // index 259, the buffer's last byte.
    if (line.size() != lineLengthFor(count)) return false;
    // Address, type, data and checksum, after the count.
    uint8_t sum = count;
    uint8_t* byte = buf.FlashRecord.data() + 1;
    const char* const end = line.data() + line.size();
    for (const char* pair = line.data() + 3; pair != end; pair += 2, ++byte) {
        if (!decodePair(pair, *byte)) return false;
        sum = static_cast<uint8_t>(sum + *byte);
    }
    return sum == 0;
}

}  // namespace

bool lineToRecord(FlashBuffer& buf) {
    return decodeLine(buf, kMaxRecordData);
}

bool anyLineToRecord(FlashBuffer& buf) {
    return decodeLine(buf, kMaxAnyRecordData);
}

uint8_t hexPairChecksum(std::string_view chars, size_t pairs) {
    uint8_t sum = 0;
    // Stops early when the characters run out, so a short input gives the checksum of the whole
    // pairs present.
    for (size_t i = 0; i < pairs && 2 * i + 1 < chars.size(); ++i) {
        uint8_t high = 0;
        uint8_t low = 0;
        hexDigitValue(chars[2 * i], high);
        hexDigitValue(chars[2 * i + 1], low);
        sum = static_cast<uint8_t>(sum + (high << 4 | low));
    }
    return static_cast<uint8_t>(256 - sum);
}

bool hexPairsValid(std::string_view chars, size_t pairs) {
    uint8_t ignored = 0;
    return hexPairsSum(chars, pairs, ignored);
}

bool hexPairsSum(std::string_view chars, size_t pairs, uint8_t& sum) {
    if (chars.size() < 2 * pairs) return false;
    uint8_t total = 0;
    const char* const end = chars.data() + 2 * pairs;
    for (const char* pair = chars.data(); pair != end; pair += 2) {
        uint8_t byte = 0;
        if (!decodePair(pair, byte)) return false;
        total = static_cast<uint8_t>(total + byte);
    }
    // Assigned only once all pairs have decoded, which keeps the caller's value intact on failure.
    sum = total;
    return true;
}

// Meant for a line that has already failed to decode: the checksum is not computed here, so a
// valid line would also get "checksum wrong".
std::string whyRecordFails(std::string_view line, int maxCount) {
    if (line.empty()) return "an empty line where a record belongs";
    if (line[0] != ':') return "a record must begin with ':'";
    if (line.size() < kMinLineLength) return "the record is cut short";
    uint8_t high = 0;
    uint8_t low = 0;
    if (!hexDigitValue(line[1], high) || !hexDigitValue(line[2], low)) {
        return "the record holds a character that is no upper-case hex digit";
    }
    const int count = high << 4 | low;
    if (count > maxCount) {
        return "the record holds " + std::to_string(count) + " data bytes, at most " +
               std::to_string(maxCount) + " are allowed";
    }
    if (line.size() != lineLengthFor(count)) {
        return "the record has " + std::to_string(line.size()) + " characters, " +
               std::to_string(lineLengthFor(count)) + " for its " + std::to_string(count) +
               " data bytes (cut short or run together)";
    }
    // The halving drops the odd ':' character: a count of 0 gives 11 / 2 = 5 pairs.
    if (!hexPairsValid(line.substr(1), lineLengthFor(count) / 2)) {
        return "the record holds a character that is no upper-case hex digit";
    }
    return "checksum wrong";
}

}  // namespace vantrel
