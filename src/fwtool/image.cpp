/*
 * Makes a firmware file from input data and checks the rules it must keep. Chunks are first
 * checked against the platform's memory map, then cut into 64-byte blocks, checked for a vector
 * table and rendered as text, which is written beside the target and renamed over it. The
 * functions in detail throw a Fault, and their public namesakes return it as a failed Result or
 * Status. No state is kept between calls, so the caller keeps the order: the count of vector table
 * bytes relies on cutIntoBlocks having refused overlaps.
 */
#include "fwtool/image.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "firmware/file_replace.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/identity.hpp"
#include "fwtool/detail/fault.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"

namespace vantrel::fwtool {

namespace {

namespace p = protocol;

}  // namespace

namespace detail {

TMemoryMap requireMemoryMap(uint16_t platform) {
    TMemoryMap map;
    getMemoryMap(platform, map);
    if (!hasMemoryMap(map)) throw detail::Fault(platformText(platform) + " has no memory map");
    return map;
}

// Works on finished blocks, which no longer know their place in the input, so the message can name
// only the block. checkChunksInMap does the same job before cutting and can name the line or
// offset.
void checkBlocksInMap(const BlockImage& blocks, uint16_t platform) {
    const TMemoryMap map = requireMemoryMap(platform);
    if (const auto block = firstBlockOutside(blocks, map)) {
        throw detail::Fault(describeBlock(*block) + " lies outside the " +
                            describeRegions(map, platform));
    }
}

namespace {

// Where the byte at `address` of `chunk` came from. A raw binary is one chunk named by the
// offset of its first byte: the byte's own offset in the file is named instead.
std::string whereIs(const DataChunk& chunk, uint64_t address) {
    // The address must not lie before the chunk, or the subtraction would wrap. With a binary
    // placed at 0x9000, the byte at 0x9010 is named by offset 0x10.
    if (!chunk.where.starts_with("offset ")) return chunk.where;
    return "offset " + hexAddress(address - chunk.address);
}

}  // namespace

void checkChunksInMap(const InputImage& input, const TMemoryMap& map, uint16_t platform) {
    for (const DataChunk& chunk : input.chunks) {
        // An empty chunk has no last byte: the subtraction below would give an address before its
        // start, or wrap at address 0.
        if (chunk.bytes.empty()) continue;
        // The range includes its last address: 0x40 bytes at 0x9000 are checked as 0x9000 to
        // 0x903F.
        const auto outside =
            firstOutside(map, chunk.address, chunk.address + chunk.bytes.size() - 1);
        if (outside) {
            throw detail::Fault(whereIs(chunk, *outside) + ": data at " + hexAddress(*outside) +
                                " lies outside the " + describeRegions(map, platform));
        }
    }
}

// Each byte goes to block address / 64, at position address % 64. For 32 bytes at 0x9030, the
// first 16 fill positions 48 to 63 of block 576 and the other 16 positions 0 to 15 of block 577;
// what no chunk gives stays 0xFF.
BlockImage cutIntoBlocks(const InputImage& input) {
    // Pointers are sorted so that the chunks' bytes are not copied; they point into `input`, which
    // outlives them.
    std::vector<const DataChunk*> sorted;
    for (const DataChunk& chunk : input.chunks) {
        if (!chunk.bytes.empty()) sorted.push_back(&chunk);
    }
    // The sort is stable, so of two chunks at the same address the message names the one that came
    // first in the input first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DataChunk* a, const DataChunk* b) {
        return a->address < b->address;
    });
    // The chunk reaching furthest so far: any later chunk that starts before its end overlaps it.
    const DataChunk* furthest = nullptr;
    BlockImage blocks;
    for (const DataChunk* chunk : sorted) {
        const uint64_t end = chunk->address + chunk->bytes.size();
        // The end is one past the last byte, so chunks that only touch are accepted: one ending at
        // 0x900F and the next starting at 0x9010.
        if (furthest && chunk->address < furthest->address + furthest->bytes.size()) {
            throw detail::Fault("overlapping data at " + hexAddress(chunk->address) + ": " +
                                furthest->where + " and " + chunk->where);
        }
        if (!furthest || end > furthest->address + furthest->bytes.size()) furthest = chunk;
        for (size_t i = 0; i < chunk->bytes.size(); ++i) {
            const uint64_t address = chunk->address + i;
            // Must come before the cast to 16 bits: address 0x400000 is block 0x10000, which the
            // cast would turn into block 0. The last address accepted is 0x3FFFFF.
            if (address / kBlockSize > kMaxBlock) {
                throw detail::Fault(whereIs(*chunk, address) + ": data at " + hexAddress(address) +
                                    " lies beyond the last block a record can address");
            }
            auto [it, added] = blocks.try_emplace(static_cast<uint16_t>(address / kBlockSize));
            // Filled only when the block is new; filling it again would wipe bytes an earlier
            // chunk put into the same block.
            if (added) it->second.fill(kErased);
            it->second[address % kBlockSize] = chunk->bytes[i];
        }
    }
    return blocks;
}

void checkHeader(const TBl3FileHeader& header) {
    if (header.orv_bl != 3) {
        throw detail::Fault(
            "bootloader generation " +
            (header.orv_bl == kInvalidCode ? std::string("unknown")
                                           : std::to_string(header.orv_bl)) +
            ": only generation 3 images (64-byte block addresses) are made and checked");
    }
    // Codes typed as numbers arrive here without a check for a name, so this table is what refuses
    // them. The first bad one, in this order, is reported.
    const struct {
        const char* what;
        uint16_t code;
        uint16_t valid;
    } codes[] = {
        {"class", header.orv_class, validClass(header.orv_class)},
        {"platform", header.orv_platform, validPlatform(header.orv_platform)},
        {"print", header.orv_print, validPrint(header.orv_print)},
    };
    for (const auto& c : codes) {
        if (c.valid == kInvalidCode) {
            throw detail::Fault(
                std::string(c.what) + " " + std::to_string(c.code) +
                " has no name: no logger reports it, so no update would choose this image");
        }
    }
}

// One byte anywhere in the block is enough to pass, because cutIntoBlocks creates the whole block
// for it. requireWholeVectorTable covers the rest.
void requireVectorTable(const BlockImage& blocks) {
    if (!blocks.contains(p::kVectorTableBlock)) {
        throw detail::Fault("no data for the vector table, " + describeBlock(p::kVectorTableBlock) +
                            ": the logger could not start the new firmware");
    }
}

// Counts from the chunks, not the blocks: once cut, a 0xFF filled in looks the same as a 0xFF the
// input gave.
void requireWholeVectorTable(const InputImage& input) {
    const uint64_t first = firstAddressOf(p::kVectorTableBlock);
    const uint64_t end = first + kBlockSize;
    uint64_t given = 0;
    for (const DataChunk& chunk : input.chunks) {
        // The part of the chunk inside the block: a chunk of 48 bytes that starts 16 before the
        // block counts 32. One that lies elsewhere gives from >= to and adds nothing.
        const uint64_t from = std::max(first, chunk.address);
        const uint64_t to = std::min(end, chunk.address + chunk.bytes.size());
        if (from < to) given += to - from;  // chunks do not overlap (cutIntoBlocks checked)
    }
    if (given < kBlockSize) {
        throw detail::Fault(
            "the vector table, " + describeBlock(p::kVectorTableBlock) + ", is given in " +
            std::to_string(given) + " of its " + std::to_string(kBlockSize) +
            " bytes: the rest would be written as 0xFF and the logger could not start "
            "the new firmware");
    }
}

std::string firmwareImageText(const TBl3FileHeader& header, const BlockImage& blocks) {
    std::vector<std::string> lines;
    // One buffer serves all records; push_back copies its line before the next block overwrites
    // it.
    FlashBuffer buffer;
    for (const auto& [block, data] : blocks) {
        buffer.setRecord(kBlockSize, block, p::kDataType, data.data());
        recordToLine(buffer);
        lines.push_back(buffer.FlashLine);
    }
    lines.emplace_back(p::kEndRecordLine);
    std::ostringstream out;
    try {
        writeFirmwareFile(out, header, lines);
    } catch (const std::invalid_argument& error) {
        // Turned into a Fault so that a header or line the writer refuses reaches the caller as an
        // ordinary failure.
        throw detail::Fault(std::string("cannot make the firmware file: ") + error.what());
    }
    return out.str();
}

void checkOutputPath(const std::string& output, const std::string& input) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow a link, so a link is seen as a link and refused below, even
    // when it points to a regular file or to nothing.
    const fs::file_status status = fs::symlink_status(output, ec);
    // A name that does not exist may set ec as well, yet it is a valid new output, so the type
    // decides.
    if (ec && status.type() != fs::file_type::not_found)
        throw detail::Fault("cannot write \"" + output + "\": " + ec.message());
    if (status.type() == fs::file_type::not_found) return;
    if (status.type() != fs::file_type::regular) {
        throw detail::Fault(
            "\"" + output +
            "\" is not a regular file: -o replaces only a regular file or makes a new "
            "one (-o - writes to standard output)");
    }
    // Compares the files themselves, not their names, so "./app.hex" and a hard link to the input
    // are recognised too.
    if (fs::equivalent(output, input, ec))
        throw detail::Fault("\"" + output + "\" is the input: -o must name another file");
}

std::string writeBeside(const std::string& target, const std::string& text) {
    // The namespace is needed: a plain writeBeside would call this function again without end.
    Result<std::string> written = vantrel::writeBeside(target, text);
    if (!written.ok()) {
        throw detail::Fault("cannot write \"" + target + "\": " + written.status().message());
    }
    return std::move(written).value();
}

void replaceWith(const std::string& written, const std::string& target) {
    const Status replaced = vantrel::replaceWith(written, target);
    if (!replaced.ok())
        throw detail::Fault("cannot write \"" + target + "\": " + replaced.message());
}

void writeFirmwareImage(const std::string& path, const TBl3FileHeader& header,
                        const BlockImage& blocks) {
    // The text is complete before a file is created, so a failure in making it leaves nothing on
    // disk. A caller that wants to check the written file before the rename uses the separate
    // steps instead.
    replaceWith(writeBeside(path, firmwareImageText(header, blocks)), path);
}

}  // namespace detail

Result<TMemoryMap> requireMemoryMap(uint16_t platform) {
    return detail::asResult([&] { return detail::requireMemoryMap(platform); });
}

// Both bounds belong to the region: one from 0x9000 to 0x9FFF holds 0x9FFF but not 0xA000. Regions
// not present are passed over, whatever their bounds.
int regionOf(const TMemoryMap& map, uint64_t address) {
    for (int i = 0; i < kMemoryRegions; ++i) {
        const TMemoryRegion& r = map.region[static_cast<size_t>(i)];
        if (r.present && address >= static_cast<uint64_t>(r.first) &&
            address <= static_cast<uint64_t>(r.last)) {
            return i;
        }
    }
    return -1;
}

Status checkBlocksInMap(const BlockImage& blocks, uint16_t platform) {
    return detail::asStatus([&] { detail::checkBlocksInMap(blocks, platform); });
}

Status checkChunksInMap(const InputImage& input, const TMemoryMap& map, uint16_t platform) {
    return detail::asStatus([&] { detail::checkChunksInMap(input, map, platform); });
}

Result<BlockImage> cutIntoBlocks(const InputImage& input) {
    return detail::asResult([&] { return detail::cutIntoBlocks(input); });
}

Status checkHeader(const TBl3FileHeader& header) {
    return detail::asStatus([&] { detail::checkHeader(header); });
}

Status requireVectorTable(const BlockImage& blocks) {
    return detail::asStatus([&] { detail::requireVectorTable(blocks); });
}

// Call it after cutIntoBlocks has succeeded; bytes given twice would otherwise count twice and
// could hide a gap.
Status requireWholeVectorTable(const InputImage& input) {
    return detail::asStatus([&] { detail::requireWholeVectorTable(input); });
}

Result<std::string> firmwareImageText(const TBl3FileHeader& header, const BlockImage& blocks) {
    return detail::asResult([&] { return detail::firmwareImageText(header, blocks); });
}

Status checkOutputPath(const std::string& output, const std::string& input) {
    return detail::asStatus([&] { detail::checkOutputPath(output, input); });
}

// On success the new file belongs to the caller, who passes it to replaceWith or removes it.
Result<std::string> writeBeside(const std::string& target, const std::string& text) {
    return detail::asResult([&] { return detail::writeBeside(target, text); });
}

Status replaceWith(const std::string& written, const std::string& target) {
    return detail::asStatus([&] { detail::replaceWith(written, target); });
}

Status writeFirmwareImage(const std::string& path, const TBl3FileHeader& header,
                          const BlockImage& blocks) {
    return detail::asStatus([&] { detail::writeFirmwareImage(path, header, blocks); });
}

}  // namespace vantrel::fwtool
