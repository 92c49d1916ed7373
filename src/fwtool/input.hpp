#pragma once
// Compiler output as data at addresses: Intel HEX, Motorola S-records, ELF (its loadable
// segments at their physical addresses) and raw binaries placed at a given address.
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::fwtool {

// Any input or firmware file that cannot be used. what() is the whole message, with the file
// and the line (or segment) where that helps, e.g. `"app.hex" line 12: checksum wrong`.
class FwError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// Consecutive bytes of the input and where they came from ("line 12", "segment 1").
struct DataChunk {
    uint64_t address = 0;
    std::vector<uint8_t> bytes;
    std::string where;
};

struct InputImage {
    std::string format;  // "Intel HEX", "S-records", "ELF", "binary"
    std::vector<DataChunk> chunks;
};

// Input files larger than this are refused before they are read.
constexpr uint64_t kMaxInputSize = 256ull * 1024 * 1024;

// Reads `path`: a raw binary at `base` when given, else ELF, Intel HEX or S-records by content.
InputImage readInput(const std::string& path, std::optional<uint64_t> base);

// The readers of the text formats, line by line from `in` (or on a text). Errors are thrown as
// FwError "line N: reason"; readInput puts the file name in front.
InputImage parseIntelHex(std::istream& in);
InputImage parseSRecords(std::istream& in);
InputImage parseIntelHex(std::string_view text);
InputImage parseSRecords(std::string_view text);

// The loadable segments of an ELF file at their physical addresses; FwError "reason".
InputImage readElf(const std::string& path);
// build's help: the inputs this build reads (the Windows one has no ELF).
extern const char* const kBuildHelp;

}  // namespace vantrel::fwtool
