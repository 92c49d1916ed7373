#include "link/hex_record.hpp"

#include <algorithm>

namespace vantrel {

void FlashBuffer::setRecord(uint8_t count, uint16_t address, uint8_t type, const uint8_t* bytes) {
    FlashRecord[0] = count;
    FlashRecord[1] = static_cast<uint8_t>(address >> 8);
    FlashRecord[2] = static_cast<uint8_t>(address & 0xFF);
    FlashRecord[3] = type;
    std::copy_n(bytes, std::min<size_t>(count, kRecordBufferSize - 5), FlashRecord.begin() + 4);
}

bool hexDigitValue(char c, uint8_t& value) {
    if (c >= '0' && c <= '9') {
        value = static_cast<uint8_t>(c - '0');
        return true;
    }
    if (c >= 'A' && c <= 'F') {
        value = static_cast<uint8_t>(c - 'A' + 10);
        return true;
    }
    return false;
}

char nibbleToHex(unsigned value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

namespace {

void appendHexByte(std::string& line, uint8_t byte) {
    line.push_back(nibbleToHex(byte >> 4));
    line.push_back(nibbleToHex(byte));
}

// Decodes the pair at `pos`; false when either character is no hex digit.
bool decodePair(std::string_view chars, size_t pos, uint8_t& byte) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!hexDigitValue(chars[pos], high) || !hexDigitValue(chars[pos + 1], low)) return false;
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
    appendHexByte(buf.FlashLine, static_cast<uint8_t>(256 - sum));
    return true;
}

namespace {

bool decodeLine(FlashBuffer& buf, int maxCount) {
    const std::string& line = buf.FlashLine;
    if (line.size() < kMinLineLength) return false;
    if (line[0] != ':') return false;
    uint8_t count = 0;
    if (!decodePair(line, 1, count)) return false;
    buf.FlashRecord[0] = count;
    if (count > maxCount) return false;
    if (line.size() != lineLengthFor(count)) return false;
    uint8_t sum = count;
    for (size_t i = 1; i <= size_t{count} + 4; ++i) {
        if (!decodePair(line, 1 + 2 * i, buf.FlashRecord[i])) return false;
        sum = static_cast<uint8_t>(sum + buf.FlashRecord[i]);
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
    if (chars.size() < 2 * pairs) return false;
    uint8_t ignored = 0;
    for (size_t i = 0; i < pairs; ++i) {
        if (!decodePair(chars, 2 * i, ignored)) return false;
    }
    return true;
}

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
    if (!hexPairsValid(line.substr(1), lineLengthFor(count) / 2)) {
        return "the record holds a character that is no upper-case hex digit";
    }
    return "checksum wrong";
}

}  // namespace vantrel
