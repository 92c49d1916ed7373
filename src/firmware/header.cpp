#include "firmware/header.hpp"

#include <array>
#include <charconv>

#include "firmware/detail/refused.hpp"

namespace vantrel {

namespace {

// Lines 2 to 7: the numeric fields in file order.
constexpr std::array<uint16_t TBl3FileHeader::*, 6> kNumericFields = {
    &TBl3FileHeader::orv_bl_ver, &TBl3FileHeader::orv_class,    &TBl3FileHeader::orv_verH,
    &TBl3FileHeader::orv_verL,   &TBl3FileHeader::orv_platform, &TBl3FileHeader::orv_print,
};

constexpr uint16_t kUnknownBootloader = 0xFFFF;

[[noreturn]] void refuseLine(int lineNumber, const std::string& reason) {
    detail::refuseFile("line " + std::to_string(lineNumber) + ": " + reason);
}

// One line without its end (LF, or CR LF); empty past the end of the stream.
std::string readLine(std::istream& file, int lineNumber) {
    std::string line;
    if (!std::getline(file, line)) {
        if (file.bad()) refuseLine(lineNumber, "the file cannot be read");
        return {};
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Signed decimal, the whole text, within 32 bits. No blanks, no other bases.
bool parseInt32(std::string_view text, int32_t& value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc{} && stop == end;
}

uint16_t bootloaderGeneration(std::string_view value) {
    if (value == "2") return 2;
    if (value == "3") return 3;
    return kUnknownBootloader;
}

// The key as the line has it, for the error text: everything before '=', else the whole line.
std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

bool hasKey(std::string_view line, std::string_view key) {
    return line.find('=') != std::string_view::npos && keyOf(line) == key;
}

uint16_t numericValue(std::string_view line, std::string_view key, int lineNumber) {
    if (!hasKey(line, key)) {
        refuseLine(lineNumber, inQuotes(key) + " expected, found " + inQuotes(keyOf(line)));
    }
    const std::string value = valueOf(line, key);
    int32_t number = 0;
    if (!parseInt32(value, number)) {
        refuseLine(lineNumber, inQuotes(key) + " value " + inQuotes(value) + " is no integer");
    }
    // Every field is a 16-bit word: a larger value would be read as another code or version
    // (class 91687 as 26151), so it is refused rather than cut to its low 16 bits.
    if (number < 0 || number > UINT16_MAX) {
        refuseLine(lineNumber,
                   inQuotes(key) + " value " + inQuotes(value) + " is out of range (0 to 65535)");
    }
    return static_cast<uint16_t>(number);
}

}  // namespace

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string valueOf(std::string_view line, std::string_view key) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.substr(0, equals) != key) return {};
    return std::string(line.substr(equals + 1));
}

Status readBl3FileHeader(std::istream& file, TBl3FileHeader& header) {
    return detail::asStatus([&] {
        int lineNumber = 1;
        header.orv_bl = bootloaderGeneration(valueOf(readLine(file, lineNumber), kHeaderKeys[0]));
        for (uint16_t TBl3FileHeader::*field : kNumericFields) {
            ++lineNumber;
            const std::string line = readLine(file, lineNumber);
            header.*field = numericValue(line, kHeaderKeys[lineNumber - 1], lineNumber);
        }
        ++lineNumber;
        header.orv_date = valueOf(readLine(file, lineNumber), kHeaderKeys[lineNumber - 1]);
    });
}

}  // namespace vantrel
