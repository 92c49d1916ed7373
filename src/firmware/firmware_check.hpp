#pragma once
// The one check of a firmware file, for every program that takes one: the updater (--file and
// the window's File button) and vantrel-fw. The file is read line by line and only what the
// image needs is kept, so memory follows the image, not the file. A file that passes holds what
// a logger needs to start the firmware written from it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/header.hpp"
#include "firmware/memory_map.hpp"
#include "firmware/signature.hpp"
#include "link/status.hpp"

namespace vantrel {

// A data record carries 64 bytes; a generation 3 bootloader numbers them as blocks: block n
// holds the bytes at 64·n to 64·n+63.
constexpr uint32_t kBlockSize = 64;
using Block = std::array<uint8_t, kBlockSize>;
using BlockImage = std::map<uint16_t, Block>;  // by the record's address field

constexpr uint64_t firstAddressOf(uint32_t block) {
    return uint64_t{block} * kBlockSize;
}

// "0x9000"
std::string hexAddress(uint64_t address);
// "block 0x03DF (0xF7C0-0xF7FF)"
std::string describeBlock(uint32_t block);
// "platform 23 (F5335)"
std::string platformText(uint16_t platform);
// Whether the platform has any region at all.
bool hasMemoryMap(const TMemoryMap& map);
// The first address of first..last (inclusive) that no present region of `map` holds.
std::optional<uint64_t> firstOutside(const TMemoryMap& map, uint64_t first, uint64_t last);
// "memory regions of platform 23 (F5335): 0 0x1800-0x187F, ..."
std::string describeRegions(const TMemoryMap& map, uint16_t platform);
// The first block of `blocks` that does not lie whole in the memory map.
std::optional<uint16_t> firstBlockOutside(const BlockImage& blocks, const TMemoryMap& map);

// A firmware file as read: its header and its 64-byte data records.
struct FirmwareImage {
    TBl3FileHeader header;
    BlockImage blocks;
    std::map<uint16_t, int> fileLineOf;  // the file line of each block's record
    int endLine = 0;                     // the file line of the end record
    std::vector<std::string> lines;      // the line list as the catalogue keeps it (keepLines)
};

struct FirmwareReadOptions {
    bool keepLines = false;  // fill FirmwareImage::lines
    // Refuse records other than 64-byte data records: the update skips them in silence, so a
    // short data record's bytes would never reach the logger while the update still succeeds.
    bool onlyDataRecords = true;
};

// Reads a firmware file as the update reads it and refuses (code kFirmwareFileRefused,
// `"x.fw" line N: reason`, without a line where none is to blame) what it cannot use: a file
// that cannot be read or is no text, an empty file, lines that end in CR alone, a UTF-8 byte
// order mark, a header that cannot be read (a value out of range included), a bootloader
// generation other than 2 or 3, no end record as the last line or nothing before it, a line
// before it that does not decode or is no 64-byte data record, and a block that comes twice.
Result<FirmwareImage> readFirmwareImage(const std::string& path,
                                        const FirmwareReadOptions& options = {});
// The same on a text already open, named `path` in messages.
Result<FirmwareImage> readFirmwareImage(std::istream& text, const std::string& path,
                                        const FirmwareReadOptions& options = {});

// What a logger needs to start the firmware written from `image`: at least one data record, the
// vector table, and (generation 3, whose address fields are block numbers) every block inside
// the memory map of the header's platform. Refuses as above.
Status checkStartable(const std::string& path, const FirmwareImage& image);

// Both: the check that a chosen firmware file passes before anything is sent.
Result<FirmwareImage> checkFirmwareFile(const std::string& path,
                                        const FirmwareReadOptions& options = {});

// A checked load: the file, or the Status that refuses it. `signature` is the file's verdict,
// also when it refused the file: then the Status's message is signatureRefusal(signature).
struct CheckedFirmware {
    Result<SharedFirmware> file;
    SignatureVerdict signature;
    bool refusedForSignature() const { return !file.ok() && !signature.acceptable(); }
};

// Checks `path` whole and loads it as a job's file (source 0). When `policy` checks signatures,
// the file is verified against FILE.minisig first. The bytes that are checked, hashed and loaded
// are those of one reading of the file.
CheckedFirmware loadCheckedFirmware(const std::string& path, const SignaturePolicy& policy);

// File version: the header of `path` alone, for the overview (no lines: no job writes it).
Result<SharedFirmware> loadFirmwareHeader(const std::string& path);

}  // namespace vantrel
