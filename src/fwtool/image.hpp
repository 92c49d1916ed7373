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

namespace vantrel::fwtool {

constexpr uint8_t kErased = 0xFF;       // what the flash holds where the image gives nothing
constexpr uint32_t kMaxBlock = 0xFFFF;  // the record's address field is 16 bits

// The memory map of `platform`; FwError when the platform has none.
TMemoryMap requireMemoryMap(uint16_t platform);
// The region of `map` that holds `address` (the lowest number when regions overlap); -1 if none.
int regionOf(const TMemoryMap& map, uint64_t address);

// FwError when the image has a block outside the memory map of `platform`.
void checkBlocksInMap(const BlockImage& blocks, uint16_t platform);
// Every chunk lies in the memory map; else FwError naming the chunk's place and the address.
void checkChunksInMap(const InputImage& input, const TMemoryMap& map, uint16_t platform);
// Cuts the chunks into blocks, filling what they leave of a block with kErased; FwError when
// two chunks share an address, naming it and both places.
BlockImage cutIntoBlocks(const InputImage& input);

// The header rules of the update: bootloader generation 3 (64-byte block addresses), and a
// class, platform and print the logger can report (each has a name).
void checkHeader(const TBl3FileHeader& header);
// FwError when the image has no vector table block.
void requireVectorTable(const BlockImage& blocks);

// Refuses a vector table that the input gives only in part: the rest would be written as
// kErased, and the logger would jump to whatever address those bytes make.
void requireWholeVectorTable(const InputImage& input);

// The firmware file's text: the header, one record per block in ascending order, the end
// record; CR LF line ends.
std::string firmwareImageText(const TBl3FileHeader& header, const BlockImage& blocks);

// Refuses an output that is not a new name or a regular file (a link, a FIFO, a device, a
// directory), and one that is the input itself.
void checkOutputPath(const std::string& output, const std::string& input);

// Writes `text` into a new file beside `target` (never through a link or onto a file that
// exists) and returns its name; rename it over the target once it is checked.
std::string writeBeside(const std::string& target, const std::string& text);

// Renames `written` over `target`; on failure removes `written` and throws.
void replaceWith(const std::string& written, const std::string& target);

// The firmware file written beside `path` and renamed over it, so that a failure never leaves
// a partial file.
void writeFirmwareImage(const std::string& path, const TBl3FileHeader& header,
                        const BlockImage& blocks);

}  // namespace vantrel::fwtool
