#pragma once
// The catalogue of firmware sources: source 0 is a firmware file the user loaded, sources 1 to
// builtInCount() are the images built into the program (in the order of built_in_images.cmake,
// which the build checks images/ against). Everything that needs firmware asks here for a header,
// the last line index or a line.
//
// Which source a job uses is its context's firmware selection; gFirmware is the program's job's.
// No lock guards the loaded file: FirmwareLines and FileHeader are changed by the window thread
// only while no update runs; the worker reads them and writes its selection while it chooses.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/header.hpp"
#include "link/hex_record.hpp"
#include "link/job_context.hpp"  // gFirmware: the program's job's selected source

namespace vantrel {

extern std::vector<std::string> FirmwareLines;  // line list of the loaded file
extern TBl3FileHeader FileHeader;               // header of the loaded file

constexpr int32_t kBuiltInCount = 2;  // the build checks it against the embedded images
constexpr int32_t kNoFirmware = -1;
constexpr int32_t kLoadedFile = 0;

// accessFirmware operations.
constexpr int32_t kOpHeader = 0;
constexpr int32_t kOpLastIndex = 1;
constexpr int32_t kOpLine = 2;

int32_t builtInCount();

// First sets header's class, platform and print to 0xFFFF, lastIndex to 0 and line to empty
// (the header's other fields stay as passed), then serves `operation` of `source`. False, with
// those values, for a source or an operation that does not exist. A line index outside the
// loaded file throws std::out_of_range; one outside a built-in image gives an empty line.
bool accessFirmware(int32_t source, int32_t operation, int32_t index, std::string& line,
                    int32_t& lastIndex, TBl3FileHeader& header);

// A source that does not exist gives class, platform and print 0xFFFF and an empty date.
void getHeader(int32_t source, TBl3FileHeader& header);
// -1 for a loaded file without lines; 0 for a source that does not exist.
int32_t getLastLine(int32_t source);
int32_t getLastLine();                           // of gFirmware
void getLine(int32_t index, std::string& line);  // of gFirmware
void getLine(int32_t source, int32_t index, std::string& line);

// Line `index` of `source` into record.FlashLine, decoded into record.FlashRecord; the answer
// and the buffer are those of getLine followed by lineToRecord. A built-in image's lines are
// decoded once, at first use, not again by every job that writes them.
bool getDecodedLine(int32_t source, int32_t index, FlashBuffer& record);

// The index of the first line before the last of `source` that does not decode as a record of
// the bootloader's (lineToRecord), -1 when every one does.
int32_t firstLineNotDecoding(int32_t source);

// Loads a file as source 0: FirmwareLines cleared first, the header read into FileHeader (field
// by field, so a header error leaves the fields before the failing line updated), the lines
// loaded, `selection` := 0. On any error throws FirmwareFileError with FirmwareLines empty and
// `selection` unchanged (the caller has already set it to -1).
void loadFirmware(const std::string& path, std::atomic<int32_t>& selection = gFirmware);
// The same from the file's text, already read.
void loadFirmwareText(const std::string& path, const std::string& text,
                      std::atomic<int32_t>& selection = gFirmware);

}  // namespace vantrel
