#pragma once
// Compiler output as data at addresses: Intel HEX, Motorola S-records, ELF (its loadable
// segments at their physical addresses) and raw binaries placed at a given address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/status.hpp"

namespace vantrel::fwtool {

// The code of every failing Status of vantrel-fw's functions, and its exit status for it: an
// input or firmware file that cannot be used, a header value, an output that cannot be written.
// The message is whole, with the file and the line (or segment) where that helps, e.g.
// `"app.hex" line 12: checksum wrong`.
constexpr int kFwFailure = 1;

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
Result<InputImage> readInput(const std::string& path, std::optional<uint64_t> base);

// The readers of the text formats on a text. A failure says "line N: reason"; readInput puts
// the file name in front.
Result<InputImage> parseIntelHex(std::string_view text);
Result<InputImage> parseSRecords(std::string_view text);

// build's help: the inputs this build reads (the Windows one has no ELF).
extern const char* const kBuildHelp;

}  // namespace vantrel::fwtool
