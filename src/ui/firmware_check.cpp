/*
 * Checks the text of a firmware file before it is loaded and reports the first fault as a
 * FirmwareFileError with path, line and reason. The header is read first, then the record lines
 * are collected with their line numbers, the last is compared with the end record, and the ones
 * before it are decoded. The string that passed is the one handed to the loader.
 */
#include "ui/firmware_check.hpp"

#include <string_view>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"

namespace vantrel {

namespace {

[[noreturn]] void refuse(const std::string& path, int lineNumber, const std::string& why) {
    throw FirmwareFileError("\"" + path + "\" line " + std::to_string(lineNumber) + ": " + why);
}

bool allUpperHex(std::string_view chars) {
    uint8_t ignored = 0;
    for (const char c : chars) {
        if (!hexDigitValue(c, ignored)) return false;
    }
    return true;
}

// Why a record line does not decode, in the order the decoder checks.
std::string whyNoRecord(const std::string& line) {
    if (line.empty()) return "an empty line where a hex record belongs";
    if (line.front() != ':') return "a hex record must begin with ':'";
    if (!allUpperHex(std::string_view(line).substr(1)))
        return "a character that is no upper-case hex digit";
    // A ':' and whole pairs make an odd size, such as 11 for five pairs, so an even size means a
    // digit is missing or extra.
    if (line.size() < kMinLineLength || line.size() % 2 == 0)
        return "a hex record of the wrong length";
    return "no valid hex record (length or checksum)";
}

struct NumberedLine {
    std::string_view text;
    int number;  // 1-based line number in the file
};

// The file's record lines (those without '='), as the catalogue keeps them, with their numbers.
std::vector<NumberedLine> recordLines(std::string_view text) {
    std::vector<NumberedLine> lines;
    size_t pos = 0;
    for (int number = 1; pos < text.size(); ++number) {
        const size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == text.npos ? text.npos : end - pos);
        // Without a closing newline the last line runs to the end of the text, and pos set to
        // text.size() ends the loop.
        pos = end == text.npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank line has no '=' and is kept, so one after the end record becomes the last line
        // and the file is refused. Skipped lines still advance number.
        if (line.find('=') == line.npos) lines.push_back({line, number});
    }
    return lines;
}

}  // namespace

void checkFirmwareText(const std::string& path, const std::string& text) {
    TBl3FileHeader header;
    readFirmwareHeader(path, text, header);
    if (header.orv_bl != 2 && header.orv_bl != 3) refuse(path, 1, "\"bootloader\" must be 2 or 3");
    const std::vector<NumberedLine> lines = recordLines(text);
    if (lines.size() < 2) {
        refuse(path, lines.empty() ? kHeaderLines : lines.back().number,
               "at least one hex record and the end record \"" +
                   std::string(protocol::kEndRecordLine) + "\" must follow the header");
    }
    if (lines.back().text != protocol::kEndRecordLine) {
        refuse(path, lines.back().number,
               "the last line must be the end record \"" + std::string(protocol::kEndRecordLine) +
                   "\"");
    }
    FlashBuffer buffer;
    // Stops before the end record, which was already compared as text.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        buffer.FlashLine.assign(lines[i].text);
        if (!lineToRecord(buffer)) refuse(path, lines[i].number, whyNoRecord(buffer.FlashLine));
    }
}

void loadCheckedFirmware(const std::string& path, JobContext& job) {
    // Emptied first, so an exception from reading or checking leaves no lines of an earlier file
    // behind.
    FirmwareLines.clear();
    const std::string text = readFirmwareText(path);
    checkFirmwareText(path, text);
    loadFirmwareText(path, text, job.firmware);
}

}  // namespace vantrel
