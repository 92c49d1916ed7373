#pragma once
// The catalogue of firmware sources: source 0 is a firmware file the user loaded, sources 1 to
// builtInCount() are the images built into the program (in the order of built_in_images.cmake,
// which the build checks images/ against). Everything that needs firmware asks here for a header,
// the last line index or a line.
//
// Each job has a catalogue of its own: the built-in images and the file it was started with (a
// LoadedImage, never changed once made; null when the job has none). Which source the job
// uses is its context's firmware selection. Loading another file makes another LoadedImage;
// a job that holds the old one goes on writing and checking against it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/header.hpp"
#include "firmware/signature.hpp"
#include "link/hex_record.hpp"
#include "link/status.hpp"

namespace vantrel {

// A firmware file as a job writes it. Made once, read by any thread, never changed.
struct LoadedImage {
    std::string path;                // as the user named it; a built-in image's file name
    TBl3FileHeader header;           // of the file
    std::vector<std::string> lines;  // the line list (every line without '='); empty when only
                                     // the header was read (File version)
    SignatureVerdict signature;      // what its signature said when it was loaded
    std::string hash;                // contentHash of the file's bytes
};
using SharedFirmware = std::shared_ptr<const LoadedImage>;

// The SHA-256 of `bytes` in lower-case hex, as sha256sum prints it: the report names the file a
// job wrote by it, so that it can be compared with the file the firmware engineers released.
std::string contentHash(std::string_view bytes);

// "Firmware file \"x.fw\": SHA-256 <64 hex digits>", the report's line on what a job writes.
std::string firmwareFileLine(const LoadedImage& file);

// Orders `files` newest first by their headers' versions; files of one version keep their order.
void sortNewestFirst(std::vector<SharedFirmware>& files);

constexpr int32_t kBuiltInCount = 2;  // the build checks it against the embedded images
constexpr int32_t kNoFirmware = -1;
constexpr int32_t kLoadedFile = 0;

// accessFirmware operations.
constexpr int32_t kOpHeader = 0;
constexpr int32_t kOpLastIndex = 1;
constexpr int32_t kOpLine = 2;

int32_t builtInCount();
// Built-in image `source` (1 to builtInCount()) as a LoadedImage; null for any other source.
SharedFirmware builtInImage(int32_t source);

// First sets header's class, platform and print to 0xFFFF, lastIndex to 0 and line to empty
// (the header's other fields stay as passed), then serves `operation` of `source`, source 0
// being `file` (a null `file` serves an all-zero header and no lines). False, with those values,
// for a source or an operation that does not exist. A line index outside the file throws
// std::out_of_range; one outside a built-in image gives an empty line.
bool accessFirmware(const SharedFirmware& file, int32_t source, int32_t operation, int32_t index,
                    std::string& line, int32_t& lastIndex, TBl3FileHeader& header);

// A source that does not exist gives class, platform and print 0xFFFF and an empty date.
void getHeader(const SharedFirmware& file, int32_t source, TBl3FileHeader& header);
// -1 for a file without lines; 0 for a source that does not exist.
int32_t getLastLine(const SharedFirmware& file, int32_t source);
void getLine(const SharedFirmware& file, int32_t source, int32_t index, std::string& line);

// Line `index` of `source` into record.FlashLine, decoded into record.FlashRecord; the answer
// and the buffer are those of getLine followed by lineToRecord. A built-in image's lines are
// decoded once, at first use, not again by every job that writes them.
bool getDecodedLine(const SharedFirmware& file, int32_t source, int32_t index, FlashBuffer& record);

// The index of the first line before the last of `source` that does not decode as a record of
// the bootloader's (lineToRecord), -1 when every one does.
int32_t firstLineNotDecoding(const SharedFirmware& file, int32_t source);

// A file without any check but its header's: the header read (a failure names the file), the
// lines kept as they are. For the tests and tools that feed the update
// what the checked load would refuse; the program loads with loadCheckedFirmware.
Result<SharedFirmware> loadImage(const std::string& path);
// The same from the file's text, already read.
Result<SharedFirmware> loadImageText(const std::string& path, const std::string& text);

}  // namespace vantrel
