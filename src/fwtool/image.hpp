#pragma once
// A firmware image as the logger's bootloader takes it: 64-byte blocks, each addressed by its
// number (block n holds the bytes at 64·n to 64·n+63), and the rules an image must keep.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "firmware/header.hpp"
#include "firmware/memory_map.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool {

constexpr uint32_t kBlockSize = 64;
constexpr uint8_t kErased = 0xFF;       // what the flash holds where the image gives nothing
constexpr uint32_t kMaxBlock = 0xFFFF;  // the record's address field is 16 bits

using Block = std::array<uint8_t, kBlockSize>;
using BlockImage = std::map<uint16_t, Block>;

constexpr uint64_t firstAddressOf(uint32_t block) {
    return uint64_t{block} * kBlockSize;
}

// "0x9000"
std::string hexAddress(uint64_t address);
// "block 0x03DF (0xF7C0-0xF7FF)"
std::string describeBlock(uint32_t block);

// The memory map of `platform`; FwError when the platform has none.
TMemoryMap requireMemoryMap(uint16_t platform);
// The first address of first..last (inclusive) that no present region of `map` holds.
std::optional<uint64_t> firstOutside(const TMemoryMap& map, uint64_t first, uint64_t last);
// "memory region of platform 23 (F5335): 0x1800-0x187F, ..."
std::string describeRegions(const TMemoryMap& map, uint16_t platform);
// The region of `map` that holds `address` (the lowest number when regions overlap); -1 if none.
int regionOf(const TMemoryMap& map, uint64_t address);

// The first block of `blocks` that does not lie whole in the memory map.
std::optional<uint16_t> firstBlockOutside(const BlockImage& blocks, const TMemoryMap& map);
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
