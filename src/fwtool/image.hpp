#pragma once
// A firmware image as the logger's bootloader takes it (64-byte blocks, see
// firmware/firmware_check.hpp) made from compiler output, and the rules an image must keep.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "firmware/firmware_check.hpp"
#include "firmware/header.hpp"
#include "firmware/memory_map.hpp"
#include "fwtool/input.hpp"
#include "link/status.hpp"

namespace vantrel::fwtool {

constexpr uint8_t kErased = 0xFF;       // what the flash holds where the image gives nothing
constexpr uint32_t kMaxBlock = 0xFFFF;  // the record's address field is 16 bits

// Every failure here has the code kFwFailure and says what is wrong.

// The memory map of `platform`; a failure when the platform has none.
Result<TMemoryMap> requireMemoryMap(uint16_t platform);
// The region of `map` that holds `address` (the lowest number when regions overlap); -1 if none.
int regionOf(const TMemoryMap& map, uint64_t address);

// A failure when the image has a block outside the memory map of `platform`.
Status checkBlocksInMap(const BlockImage& blocks, uint16_t platform);
// Every chunk lies in the memory map; else a failure naming the chunk's place and the address.
Status checkChunksInMap(const InputImage& input, const TMemoryMap& map, uint16_t platform);
// Cuts the chunks into blocks, filling what they leave of a block with kErased; a failure when
// two chunks share an address, naming it and both places.
Result<BlockImage> cutIntoBlocks(const InputImage& input);

// The header rules of the update: bootloader generation 3 (64-byte block addresses), and a
// class, platform and print the logger can report (each has a name).
Status checkHeader(const TBl3FileHeader& header);
// A failure when the image has no vector table block.
Status requireVectorTable(const BlockImage& blocks);

// Refuses a vector table that the input gives only in part: the rest would be written as
// kErased, and the logger would jump to whatever address those bytes make.
Status requireWholeVectorTable(const InputImage& input);

// The firmware file's text: the header, one record per block in ascending order, the end
// record; CR LF line ends.
Result<std::string> firmwareImageText(const TBl3FileHeader& header, const BlockImage& blocks);

// Refuses an output that is not a new name or a regular file (a link, a FIFO, a device, a
// directory), and one that is the input itself.
Status checkOutputPath(const std::string& output, const std::string& input);

// Writes `text` into a new file beside `target` (never through a link or onto a file that
// exists) and returns its name; rename it over the target once it is checked.
Result<std::string> writeBeside(const std::string& target, const std::string& text);

// Renames `written` over `target`; on failure removes `written`.
Status replaceWith(const std::string& written, const std::string& target);

// The firmware file written beside `path` and renamed over it, so that a failure never leaves
// a partial file.
Status writeFirmwareImage(const std::string& path, const TBl3FileHeader& header,
                          const BlockImage& blocks);

}  // namespace vantrel::fwtool
