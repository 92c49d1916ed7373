#include "firmware/firmware_check.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "firmware/catalogue.hpp"
#include "firmware/detail/file_reader.hpp"
#include "firmware/identity.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"

namespace vantrel {

namespace {

namespace p = protocol;

constexpr int kPlatformLine = 6;          // the header line of the platform, for messages
constexpr uint16_t kBlockAddressing = 3;  // the generation whose address fields are blocks

std::string endRecord() {
    return "\"" + std::string(p::kEndRecordLine) + "\"";
}

[[noreturn]] void refuse(const std::string& path, int line, const std::string& reason) {
    detail::refuseFile("\"" + path + "\"" + (line > 0 ? " line " + std::to_string(line) : "") +
                       ": " + reason);
}

// A record's address field as the image's generation reads it.
std::string describeAddress(const TBl3FileHeader& header, uint16_t address) {
    // Generation 3 counts in 64-byte blocks, so the field 0x0400 is shown with the byte range
    // 0x10000-0x1003F; for generation 2 it is shown as the address 0x0400.
    if (header.orv_bl == kBlockAddressing) return describeBlock(address);
    char text[32];
    std::snprintf(text, sizeof text, "the record at address 0x%04X", address);
    return text;
}

std::string recordKind(const FlashBuffer& record) {
    return "a record of type " + std::to_string(record.type()) + " with " +
           std::to_string(record.count()) + " data bytes";
}

// Takes the line list one line at a time. Which line is the last is known only at the end, so
// each line is checked when the next one arrives; after the first faulty line nothing more is
// kept, and the end record's rule, which names the file's state as a whole, goes first.
class LineListReader {
  public:
    // Path, options and image are held by reference and must outlive the reader. The image's
    // header must be filled before the first take, as describeAddress reads it.
    LineListReader(const std::string& path, const FirmwareReadOptions& options,
                   FirmwareImage& image)
        : path_(path), options_(options), image_(image) {}

    void take(int fileLine, std::string&& text) {
        // Dropped lines do not count towards count_, but messages stay right because the caller
        // passes the line's number in the file.
        if (text.find('=') != text.npos) return;  // the header's lines, and any of that form
        // A further line has arrived, so the held one is not the last and must be a record.
        if (count_ > 0) checkBeforeEnd();
        pendingLine_ = fileLine;
        pending_ = std::move(text);
        ++count_;
    }

    void finish() {
        if (count_ < 2) {
            refuse(path_, count_ == 0 ? kHeaderLines : pendingLine_,
                   "at least one hex record and the end record " + endRecord() +
                       " must follow the header");
        }
        if (pending_ != p::kEndRecordLine) refuse(path_, pendingLine_, lastLineProblem());
        if (!firstFault_.empty()) detail::refuseFile(firstFault_);
        image_.endLine = pendingLine_;
        if (options_.keepLines) image_.lines.push_back(std::move(pending_));
    }

  private:
    // The logger takes the end record only character for character: one in small letters is
    // named as such, not taken for a cut file.
    std::string lastLineProblem() const {
        const std::string_view end = p::kEndRecordLine;
        const bool endInOtherCase =
            pending_.size() == end.size() &&
            std::equal(pending_.begin(), pending_.end(), end.begin(), [](char a, char b) {
                // The cast is needed: std::toupper is undefined for a negative char. Only the
                // file's side is raised, the constant being in capitals.
                return std::toupper(static_cast<unsigned char>(a)) == b;
            });
        if (endInOtherCase) {
            return "the end record must read " + endRecord() + " in capital letters, found \"" +
                   pending_ + "\"";
        }
        return "the last line must be the end record " + endRecord() +
               " (the file is truncated or has lines after it)";
    }

    void checkBeforeEnd() {
        if (!firstFault_.empty()) return;
        try {
            checkRecord(pendingLine_, pending_);
        } catch (const detail::Refused& fault) {
            firstFault_ = fault.what();
            image_.lines.clear();
            return;
        }
        if (options_.keepLines) image_.lines.push_back(std::move(pending_));
    }

    void checkRecord(int fileLine, const std::string& text) {
        record_.FlashLine = text;
        if (!lineToRecord(record_)) {
            refuse(path_, fileLine,
                   "the update cannot decode this line: " + whyRecordFails(text, kMaxRecordData));
        }
        if (record_.count() != kBlockSize || record_.type() != p::kDataType) {
            // Such a line has decoded and may still be kept in the line list, but it adds no
            // block.
            if (!options_.onlyDataRecords) return;  // the update skips it, and so may the file
            refuse(path_, fileLine,
                   recordKind(record_) +
                       ": the update skips it, only 64-byte data records are written");
        }
        const uint16_t address = record_.address();
        const auto [it, added] = image_.fileLineOf.try_emplace(address, fileLine);
        if (!added) {
            refuse(path_, fileLine,
                   describeAddress(image_.header, address) + " comes twice, first on line " +
                       std::to_string(it->second));
        }
        // The count test above guarantees 64 bytes, exactly the size of a Block.
        std::copy_n(record_.data(), kBlockSize, image_.blocks[address].begin());
    }

    const std::string& path_;
    const FirmwareReadOptions& options_;
    FirmwareImage& image_;
    FlashBuffer record_;
    // The line taken last, not yet checked because it may be the end record.
    std::string pending_;
    int pendingLine_ = 0;
    size_t count_ = 0;
    // Empty while no fault has been found; once set, it stops further checks and keeping.
    std::string firstFault_;
};

}  // namespace

std::string hexAddress(uint64_t address) {
    // Room for "0x", 16 digits and the terminator, the longest 64-bit value.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
    return text;
}

std::string describeBlock(uint32_t block) {
    char number[8];
    std::snprintf(number, sizeof number, "0x%04X", block);
    // Computed in 64 bits, since blocks from 0x0400 on start beyond 0xFFFF.
    const uint64_t first = firstAddressOf(block);
    return "block " + std::string(number) + " (" + hexAddress(first) + "-" +
           hexAddress(first + kBlockSize - 1) + ")";
}

std::string platformText(uint16_t platform) {
    return "platform " + std::to_string(platform) + " (" + platformToStr(platform) + ")";
}

bool hasMemoryMap(const TMemoryMap& map) {
    return std::any_of(map.region.begin(), map.region.end(),
                       [](const TMemoryRegion& r) { return r.present; });
}

// Walks from region to region instead of testing each address. With regions 0x1800-0x187F and
// 0x1880-0x18FF, the range 0x1840-0x18BF goes on at 0x1880, then at 0x1900, which is past the end:
// nothing is outside. Were the second region absent, 0x1880 would be the answer. A range whose
// first exceeds its last also gives nullopt.
std::optional<uint64_t> firstOutside(const TMemoryMap& map, uint64_t first, uint64_t last) {
    uint64_t address = first;
    while (address <= last) {
        // The region holding `address` that reaches furthest, so overlapping regions join up.
        uint64_t reach = 0;
        // Needed beside reach, which is 0 both when nothing was found and for a region that ends
        // at address 0.
        bool held = false;
        for (const TMemoryRegion& r : map.region) {
            if (r.present && address >= static_cast<uint64_t>(r.first) &&
                address <= static_cast<uint64_t>(r.last)) {
                reach = std::max(reach, static_cast<uint64_t>(r.last));
                held = true;
            }
        }
        if (!held) return address;
        address = reach + 1;
    }
    return std::nullopt;
}

std::string describeRegions(const TMemoryMap& map, uint16_t platform) {
    std::string text = "memory regions of " + platformText(platform) + ":";
    const char* separator = " ";
    // The number shown is the region's place in the map, so absent regions leave gaps in the
    // numbering.
    for (size_t i = 0; i < map.region.size(); ++i) {
        const TMemoryRegion& r = map.region[i];
        if (!r.present) continue;
        text += separator + std::to_string(i) + " " + hexAddress(static_cast<uint64_t>(r.first)) +
                "-" + hexAddress(static_cast<uint64_t>(r.last));
        separator = ", ";
    }
    return text;
}

std::optional<uint16_t> firstBlockOutside(const BlockImage& blocks, const TMemoryMap& map) {
    // The map is ordered by block number, so the lowest block outside is found, which need not be
    // the first in the file.
    for (const auto& [block, data] : blocks) {
        const uint64_t first = firstAddressOf(block);
        if (firstOutside(map, first, first + kBlockSize - 1)) return block;
    }
    return std::nullopt;
}

namespace {

FirmwareImage readLines(detail::FirmwareFileReader& reader, const std::string& path,
                        const FirmwareReadOptions& options) {
    FirmwareImage image;
    // The header is the first eight lines; those without '=' still belong to the line list.
    std::vector<std::string> first;
    std::string line;
    while (first.size() < kHeaderLines && reader.next(line)) first.push_back(line);
    detail::checkFirmwareTextForm(path, first);
    std::string headerText;
    for (const std::string& l : first) headerText += l + "\n";
    detail::readFirmwareHeaderOrThrow(path, headerText, image.header);
    if (image.header.orv_bl != 2 && image.header.orv_bl != 3) {
        refuse(path, 1, "\"bootloader\" must be 2 or 3");
    }
    LineListReader lines(path, options, image);
    for (size_t i = 0; i < first.size(); ++i)
        lines.take(static_cast<int>(i) + 1, std::move(first[i]));
    while (reader.next(line)) lines.take(reader.lineNumber(), std::move(line));
    lines.finish();
    return image;
}

}  // namespace

Result<FirmwareImage> readFirmwareImage(const std::string& path,
                                        const FirmwareReadOptions& options) {
    return detail::asResult([&] {
        detail::FirmwareFileReader reader(path);
        return readLines(reader, path, options);
    });
}

Result<FirmwareImage> readFirmwareImage(std::istream& text, const std::string& path,
                                        const FirmwareReadOptions& options) {
    return detail::asResult([&] {
        detail::FirmwareFileReader reader(text, path);
        return readLines(reader, path, options);
    });
}

namespace {

void checkStartableOrThrow(const std::string& path, const FirmwareImage& image) {
    const TBl3FileHeader& header = image.header;
    if (image.blocks.empty()) {
        refuse(path, image.endLine,
               "no 64-byte data record before the end record: there is nothing to write");
    }
    if (header.orv_bl == kBlockAddressing) {
        TMemoryMap map;
        getMemoryMap(header.orv_platform, map);
        if (!hasMemoryMap(map)) {
            refuse(path, kPlatformLine, platformText(header.orv_platform) + " has no memory map");
        }
        if (const auto block = firstBlockOutside(image.blocks, map)) {
            refuse(path, image.fileLineOf.at(*block),
                   describeBlock(*block) + " lies outside the " +
                       describeRegions(map, header.orv_platform));
        }
    }
    if (!image.blocks.contains(p::kVectorTableBlock)) {
        refuse(path, 0,
               "no data for the vector table, " + describeAddress(header, p::kVectorTableBlock) +
                   ": the logger could not start the new firmware");
    }
}

}  // namespace

Status checkStartable(const std::string& path, const FirmwareImage& image) {
    return detail::asStatus([&] { checkStartableOrThrow(path, image); });
}

Result<FirmwareImage> checkFirmwareFile(const std::string& path,
                                        const FirmwareReadOptions& options) {
    Result<FirmwareImage> image = readFirmwareImage(path, options);
    if (!image.ok()) return image;
    if (Status startable = checkStartable(path, *image); !startable.ok()) return startable;
    return image;
}

namespace {

// libgcrypt failing inside the hash refuses the file with its reason, as the load tells any
// other failure: a front end meets no exception from a load.
Result<std::string> hashOf(const std::string& text) {
    try {
        return contentHash(text);
    } catch (const std::runtime_error& failed) {
        return Status::failure(kFirmwareFileRefused, failed.what());
    }
}

// The bytes that were verified are the bytes that are loaded: the file is read once.
Result<SharedFirmware> checkedFirmwareOf(const std::string& path, const std::string& text,
                                         const SignatureVerdict& verdict) {
    std::istringstream in(text);
    Result<FirmwareImage> image = readFirmwareImage(in, path, {.keepLines = true});
    if (!image.ok()) return image.status();
    if (Status startable = checkStartable(path, *image); !startable.ok()) return startable;
    Result<std::string> hash = hashOf(text);
    if (!hash.ok()) return hash.status();
    return std::make_shared<const LoadedImage>(LoadedImage{
        path, image->header, std::move(image->lines), verdict, std::move(hash).value()});
}

}  // namespace

CheckedFirmware loadCheckedFirmware(const std::string& path, const SignaturePolicy& policy) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return {text.status(), {}};
    SignatureVerdict verdict = checkFileSignature(path, *text, policy);
    if (!verdict.acceptable()) {
        return {Status::failure(kFirmwareFileRefused, signatureRefusal(verdict)),
                std::move(verdict)};
    }
    Result<SharedFirmware> file = checkedFirmwareOf(path, *text, verdict);
    return {std::move(file), std::move(verdict)};
}

Result<SharedFirmware> loadFirmwareHeader(const std::string& path) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return text.status();
    LoadedImage file;
    file.path = path;
    file.signature.file = path;
    if (Status read = readFirmwareHeader(path, *text, file.header); !read.ok()) return read;
    Result<std::string> hash = hashOf(*text);
    if (!hash.ok()) return hash.status();
    file.hash = std::move(hash).value();
    return std::make_shared<const LoadedImage>(std::move(file));
}

}  // namespace vantrel
