// The text formats: Intel HEX and Motorola S-records, in any letter case, with any record
// length the formats allow.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "fwtool/detail/readers.hpp"
#include "fwtool/input.hpp"
#include "link/hex_record.hpp"

namespace vantrel::fwtool {

namespace {

constexpr uint8_t kIhexData = 0x00;
constexpr uint8_t kIhexEnd = 0x01;
constexpr uint8_t kIhexSegment = 0x02;       // extended segment address: base = value * 16
constexpr uint8_t kIhexStartSegment = 0x03;  // CS:IP of the program start; no use here
constexpr uint8_t kIhexLinear = 0x04;        // extended linear address: base = value << 16
constexpr uint8_t kIhexStartLinear = 0x05;   // EIP of the program start; no use here

// No record of either format is longer (Intel HEX: 521 characters, S-records: 514); a longer
// line is refused before it is read whole.
constexpr size_t kMaxLineLength = 1024;
// What 16-bit block numbers can address: more data than this must overlap or lie beyond.
constexpr uint64_t kMaxImageBytes = uint64_t{0x10000} * 64;

[[noreturn]] void fail(int line, const std::string& reason) {
    throw detail::Fault("line " + std::to_string(line) + ": " + reason);
}

std::string upperCase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// A record's line of a file: its number and its text.
struct RecordLine {
    int number = 0;
    std::string text;
};

// The lines of a text as they are read: one line is held at a time, so memory follows the
// records, not the file (a file of blank lines costs nothing).
class LineReader {
  public:
    explicit LineReader(std::istream& in) : in_(*in.rdbuf()) {}
    // The next line without its end (LF or CR LF); false past the last one.
    bool next(std::string& line) {
        line.clear();
        bool any = false;
        for (int c = in_.sbumpc(); c != std::char_traits<char>::eof(); c = in_.sbumpc()) {
            any = true;
            if (c == '\n') break;
            if (line.size() == kMaxLineLength) {
                fail(number_ + 1,
                     "longer than any record (" + std::to_string(kMaxLineLength) + " characters)");
            }
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    int number() const { return number_; }

    // The next line that is not blank, in capitals, with its number; false past the last one.
    // A record after the end record (of line `endLine`, 0 while there is none) is refused.
    bool nextRecord(RecordLine& line, int endLine, std::string_view endName) {
        do {
            if (!next(line.text)) return false;
        } while (isBlank(line.text));
        line.number = number_;
        if (endLine != 0) {
            fail(line.number, "record after the " + std::string(endName) + " of line " +
                                  std::to_string(endLine));
        }
        line.text = upperCase(line.text);
        return true;
    }

  private:
    std::streambuf& in_;
    int number_ = 0;
};

// Adds a data record's bytes, refusing more data than an image can hold.
class ChunkCollector {
  public:
    explicit ChunkCollector(std::vector<DataChunk>& chunks) : chunks_(chunks) {}
    void add(uint64_t address, const uint8_t* first, const uint8_t* last, int line) {
        bytes_ += static_cast<uint64_t>(last - first);
        if (bytes_ > kMaxImageBytes) {
            fail(line, "more data than a firmware image can hold (65536 blocks of 64 bytes)");
        }
        chunks_.push_back({address, {first, last}, "line " + std::to_string(line)});
    }

  private:
    std::vector<DataChunk>& chunks_;
    uint64_t bytes_ = 0;
};

std::string hex(uint64_t value, int digits = 0) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0 || static_cast<int>(text.size()) < digits);
    return "0x" + text;
}

// The decoded pairs of an S-record after "Sn" (an odd last character is left out); false at the
// first character that is no hex digit.
bool decodePairs(std::string_view chars, std::vector<uint8_t>& bytes) {
    bytes.clear();
    for (size_t i = 0; i < chars.size(); i += 2) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!hexDigitValue(chars[i], high)) return false;
        if (i + 1 == chars.size()) break;
        if (!hexDigitValue(chars[i + 1], low)) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

uint64_t bigEndian(const uint8_t* bytes, size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

void requireCount(int line, uint8_t type, uint8_t count, uint8_t expected) {
    if (count != expected) {
        fail(line, "a record of type " + hex(type, 2) + " must hold " + std::to_string(expected) +
                       " bytes, this one holds " + std::to_string(count));
    }
}

// Where the Intel HEX data records of a file go: a 16-bit offset on a segment or linear base.
class IntelHexAddressing {
  public:
    void setSegment(uint16_t value) {
        base_ = uint64_t{value} << 4;
        segmented_ = true;
    }
    void setLinear(uint16_t value) {
        base_ = uint64_t{value} << 16;
        segmented_ = false;
    }
    // A data record's bytes as chunks: in a segment the offset wraps at 64 KB.
    void place(uint16_t offset, const uint8_t* data, size_t count, int line,
               ChunkCollector& chunks) const {
        size_t first = count;
        if (segmented_ && offset + count > 0x10000) first = 0x10000 - offset;
        chunks.add(base_ + offset, data, data + first, line);
        if (first < count) chunks.add(base_, data + first, data + count, line);
    }

  private:
    uint64_t base_ = 0;
    bool segmented_ = false;
};

}  // namespace

InputImage detail::parseIntelHex(std::istream& in) {
    InputImage image{"Intel HEX", {}};
    IntelHexAddressing addressing;
    ChunkCollector chunks(image.chunks);
    FlashBuffer buffer;
    int endLine = 0;
    LineReader reader(in);
    RecordLine line;
    while (reader.nextRecord(line, endLine, "end-of-file record")) {
        buffer.FlashLine = line.text;
        if (!anyLineToRecord(buffer)) {
            fail(line.number, whyRecordFails(buffer.FlashLine, kMaxAnyRecordData));
        }
        const uint8_t type = buffer.type();
        const uint8_t count = buffer.count();
        const uint8_t* data = buffer.data();
        switch (type) {
            case kIhexData:
                addressing.place(buffer.address(), data, count, line.number, chunks);
                break;
            case kIhexEnd:
                requireCount(line.number, type, count, 0);
                endLine = line.number;
                break;
            case kIhexSegment:
                requireCount(line.number, type, count, 2);
                addressing.setSegment(static_cast<uint16_t>(bigEndian(data, 2)));
                break;
            case kIhexLinear:
                requireCount(line.number, type, count, 2);
                addressing.setLinear(static_cast<uint16_t>(bigEndian(data, 2)));
                break;
            case kIhexStartSegment:
            case kIhexStartLinear:
                requireCount(line.number, type, count, 4);
                break;
            default:
                fail(line.number, "unknown record type " + hex(type, 2));
        }
    }
    if (endLine == 0) {
        throw detail::Fault("no end-of-file record (:00000001FF): the file is truncated");
    }
    return image;
}

namespace {

struct SRecordType {
    int addressBytes;  // 0: not a type of the format
    enum Kind { header, data, count, end } kind;
};

SRecordType sRecordType(char type) {
    switch (type) {
        case '0':
            return {2, SRecordType::header};
        case '1':
            return {2, SRecordType::data};
        case '2':
            return {3, SRecordType::data};
        case '3':
            return {4, SRecordType::data};
        case '5':
            return {2, SRecordType::count};
        case '6':
            return {3, SRecordType::count};
        case '7':
            return {4, SRecordType::end};
        case '8':
            return {3, SRecordType::end};
        case '9':
            return {2, SRecordType::end};
        default:
            return {0, SRecordType::header};
    }
}

// One record line's type, its bytes (count, address, data, checksum) into `bytes`; a line that
// is no well-formed S-record fails with its reason.
SRecordType decodeSRecord(const RecordLine& line, std::vector<uint8_t>& bytes) {
    const std::string& record = line.text;
    if (record.size() < 4 || record[0] != 'S') fail(line.number, "a record must begin with 'S'");
    const SRecordType type = sRecordType(record[1]);
    if (type.addressBytes == 0) {
        fail(line.number, "unknown record type S" + std::string(1, record[1]));
    }
    const std::string_view pairs = std::string_view(record).substr(2);
    if (!decodePairs(pairs, bytes)) {
        fail(line.number, "the record holds a character that is no hex digit");
    }
    if (pairs.size() % 2 != 0 || bytes.size() != size_t{bytes[0]} + 1) {
        fail(line.number, "the record has " + std::to_string(pairs.size()) +
                              " hex digits after its type, its count " + std::to_string(bytes[0]) +
                              " calls for " + std::to_string(2 * (bytes[0] + 1)) +
                              " (cut short or run together)");
    }
    if (bytes[0] < type.addressBytes + 1) fail(line.number, "the record is too short");
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    if ((sum & 0xFF) != 0xFF) fail(line.number, "checksum wrong");
    return type;
}

// The count record holds the count of data records before it in its address field, modulo its
// size.
void checkCountRecord(int lineNumber, const SRecordType& type, uint64_t count,
                      uint64_t dataRecords) {
    if (count == (dataRecords & ((uint64_t{1} << (8 * type.addressBytes)) - 1))) return;
    fail(lineNumber, "the count record says " + std::to_string(count) +
                         " data records, the file has " + std::to_string(dataRecords) +
                         " before it");
}

}  // namespace

InputImage detail::parseSRecords(std::istream& in) {
    InputImage image{"S-records", {}};
    ChunkCollector chunks(image.chunks);
    std::vector<uint8_t> bytes;
    uint64_t dataRecords = 0;
    int endLine = 0;
    // Tools close a file with an end record (S7 to S9), a count record (S5, S6) or both; a
    // file whose last record is neither has lost its tail.
    bool closed = false;
    LineReader reader(in);
    RecordLine line;
    while (reader.nextRecord(line, endLine, "end record")) {
        const SRecordType type = decodeSRecord(line, bytes);
        const uint64_t address =
            bigEndian(bytes.data() + 1, static_cast<size_t>(type.addressBytes));
        closed = type.kind == SRecordType::count || type.kind == SRecordType::end;
        switch (type.kind) {
            case SRecordType::header:
                break;
            case SRecordType::data:
                chunks.add(address, bytes.data() + 1 + type.addressBytes,
                           bytes.data() + bytes.size() - 1, line.number);
                ++dataRecords;
                break;
            case SRecordType::count:
                checkCountRecord(line.number, type, address, dataRecords);
                break;
            case SRecordType::end:
                endLine = line.number;
                break;
        }
    }
    if (!closed) {
        throw detail::Fault(
            "no count or end record (S5 to S9) after the last record: the file is truncated");
    }
    return image;
}

Result<InputImage> parseIntelHex(std::string_view text) {
    std::istringstream in{std::string(text)};
    return detail::asResult([&] { return detail::parseIntelHex(in); });
}

Result<InputImage> parseSRecords(std::string_view text) {
    std::istringstream in{std::string(text)};
    return detail::asResult([&] { return detail::parseSRecords(in); });
}

}  // namespace vantrel::fwtool
