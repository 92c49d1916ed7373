#include "fwtool/firmware_check.hpp"

#include <algorithm>

#include "firmware/firmware_file.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"

namespace vantrel::fwtool {

namespace {

namespace p = protocol;

// The line of the header that holds each field, for messages.
constexpr int kPlatformLine = 6;
constexpr int kPrintLine = 7;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

[[noreturn]] void failAt(const std::string& path, int line, const std::string& reason) {
    throw FwError(inQuotes(path) + (line > 0 ? " line " + std::to_string(line) : "") + ": " +
                  reason);
}

std::string recordKind(const FlashBuffer& record) {
    return "a record of type " + std::to_string(record.type()) + " with " +
           std::to_string(record.count()) + " data bytes";
}

void checkExpected(const std::string& path, const TBl3FileHeader& header,
                   const Expected& expected) {
    if (expected.platform && *expected.platform != header.orv_platform) {
        failAt(path, kPlatformLine,
               "made for platform " + std::to_string(header.orv_platform) + ", not " +
                   std::to_string(*expected.platform));
    }
    if (expected.print && *expected.print != header.orv_print) {
        failAt(path, kPrintLine,
               "made for print " + std::to_string(header.orv_print) + ", not " +
                   std::to_string(*expected.print));
    }
}

}  // namespace

LoadedFirmware loadFirmware(const std::string& path) {
    LoadedFirmware firmware;
    std::string text;
    try {
        text = readFirmwareText(path);
        readFirmwareHeader(path, text, firmware.header);
    } catch (const FirmwareFileError& error) {
        throw FwError(error.what());
    }
    const std::vector<NumberedFirmwareLine> lines = numberedFirmwareLines(text);
    if (lines.size() < 2) {
        failAt(path, 0, "a firmware file needs record lines and the end record after its header");
    }
    const NumberedFirmwareLine& last = lines.back();
    if (last.text != p::kEndRecordLine) {
        failAt(path, last.fileLine,
               "the last line must be the end record " + std::string(p::kEndRecordLine) +
                   " (the file is truncated or has lines after it)");
    }
    firmware.endLine = last.fileLine;
    FlashBuffer record;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const NumberedFirmwareLine& line = lines[i];
        record.FlashLine = line.text;
        if (!lineToRecord(record)) {
            failAt(
                path, line.fileLine,
                "the update cannot decode this line: " + whyRecordFails(line.text, kMaxRecordData));
        }
        if (record.count() != kBlockSize || record.type() != p::kDataType) {
            failAt(path, line.fileLine,
                   recordKind(record) +
                       ": the update skips it, only 64-byte data records are written");
        }
        const uint16_t block = record.address();
        const auto [it, added] = firmware.fileLineOf.try_emplace(block, line.fileLine);
        if (!added) {
            failAt(
                path, line.fileLine,
                describeBlock(block) + " comes twice, first on line " + std::to_string(it->second));
        }
        Block& data = firmware.blocks[block];
        std::copy_n(record.data(), kBlockSize, data.begin());
    }
    return firmware;
}

void checkFirmware(const std::string& path, const LoadedFirmware& firmware,
                   const Expected& expected) {
    try {
        checkHeader(firmware.header);
    } catch (const FwError& error) {
        failAt(path, 0, error.what());
    }
    checkExpected(path, firmware.header, expected);
    const uint16_t platform = firmware.header.orv_platform;
    TMemoryMap map;
    try {
        map = requireMemoryMap(platform);
    } catch (const FwError& error) {
        failAt(path, kPlatformLine, error.what());
    }
    if (const auto block = firstBlockOutside(firmware.blocks, map)) {
        failAt(path, firmware.fileLineOf.at(*block),
               describeBlock(*block) + " lies outside the " + describeRegions(map, platform));
    }
    try {
        requireVectorTable(firmware.blocks);
    } catch (const FwError& error) {
        failAt(path, 0, error.what());
    }
}

}  // namespace vantrel::fwtool
