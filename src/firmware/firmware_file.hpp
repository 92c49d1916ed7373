#pragma once
// Firmware files on disk: eight header lines, then one hex record per line.
#include <cstdint>
#include <ostream>
#include <stdexcept>  // writeFirmwareFile: std::invalid_argument
#include <string>
#include <string_view>
#include <vector>

#include "firmware/header.hpp"
#include "firmware/refusal_codes.hpp"
#include "link/status.hpp"

namespace vantrel {

// A real image is well below 1 MiB; anything this large is not a firmware file.
constexpr std::uintmax_t kMaxFirmwareFileSize = 16 * 1024 * 1024;

// A failure here has the code kFirmwareFileRefused and a message that names the file and the
// reason, e.g. `cannot read "x.fw": No such file or directory`, `"x.fw" is larger than 16 MiB`,
// `"x.fw" is not a text file`, `"x.fw" line 3: "class" expected, found "Class"`.

struct FirmwareFile {
    TBl3FileHeader header;
    std::vector<std::string> lines;  // every line without '=', in file order, empty ones kept
};

// The whole text of a firmware file. Refuses what is not a regular file, files over
// kMaxFirmwareFileSize (before reading them) and files holding a NUL byte.
Result<std::string> readFirmwareText(const std::string& path);

// The line list of a firmware file's text: every line that holds no '=', in order, empty lines
// kept, line ends (CR LF or LF) removed. The line end of the last line is optional.
std::vector<std::string> firmwareLines(std::string_view text);

// Every line of a text with its number (1-based), line ends (LF or CR LF) removed.
struct TextLine {
    int number;
    std::string_view text;
};
std::vector<TextLine> textLines(std::string_view text);

// The line list with each line's number in the file, for messages about a line.
struct NumberedFirmwareLine {
    int fileLine;
    std::string text;
};
std::vector<NumberedFirmwareLine> numberedFirmwareLines(std::string_view text);

// Header and line list of a firmware file's text; fails as readBl3FileHeader does.
Result<FirmwareFile> parseFirmwareText(std::string_view text);

// Reads the header of the text of the file `path` into `header`, field by field as
// readBl3FileHeader does. Before it, what would otherwise be misread as a header fault is told
// as what it is: an empty file, a byte order mark, lines ending in CR alone (one such line makes
// the second key look missing). A failure names the file.
Status readFirmwareHeader(const std::string& path, std::string_view text, TBl3FileHeader& header);

// Header only (the overview's "File version").
Result<TBl3FileHeader> readFirmwareHeaderFile(const std::string& path);

// A whole file: header plus line list.
Result<FirmwareFile> readFirmwareFile(const std::string& path);

// Writes a firmware file: eight header lines "key=value", then the lines, all ending in CR LF.
// Throws std::invalid_argument for what would not read back the same: a line holding '=', CR
// or LF, or a date holding CR or LF.
void writeFirmwareFile(std::ostream& out, const TBl3FileHeader& header,
                       const std::vector<std::string>& lines);

}  // namespace vantrel
