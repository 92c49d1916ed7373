#pragma once
// Firmware files on disk: eight header lines, then one hex record per line.
#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/header.hpp"

namespace vantrel {

// A real image is well below 1 MiB; anything this large is not a firmware file.
constexpr std::uintmax_t kMaxFirmwareFileSize = 16 * 1024 * 1024;

// A file that cannot be used; what() names the file and the reason, e.g.
// `cannot read "x.fw": No such file or directory`, `"x.fw" is larger than 16 MiB`,
// `"x.fw" is not a text file`, `"x.fw" line 3: "class" expected, found "Class"`.
class FirmwareFileError : public std::runtime_error {
    using runtime_error::runtime_error;
};

struct FirmwareFile {
    TBl3FileHeader header;
    std::vector<std::string> lines;  // every line without '=', in file order, empty ones kept
};

// The whole text of a firmware file. Refuses what is not a regular file, files over
// kMaxFirmwareFileSize (before reading them) and files holding a NUL byte.
std::string readFirmwareText(const std::string& path);

// A firmware file line by line, so that what is kept of it is the caller's choice. Refuses
// like readFirmwareText, a NUL byte and the size limit as it reads them.
class FirmwareFileReader {
  public:
    explicit FirmwareFileReader(const std::string& path);
    // A text already open, named `path` in messages.
    FirmwareFileReader(std::istream& text, const std::string& path);
    // The next line without its end (LF or CR LF); false past the last one.
    bool next(std::string& line);
    int lineNumber() const { return lineNumber_; }  // of the line `next` gave last, from 1

  private:
    std::string path_;
    std::ifstream file_;
    std::istream& in_;
    std::uintmax_t bytesRead_ = 0;
    int lineNumber_ = 0;
};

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

// Header and line list of a firmware file's text; throws HeaderError.
FirmwareFile parseFirmwareText(std::string_view text);

// What would otherwise be misread as a header fault, told as what it is: an empty file, a byte
// order mark, lines ending in CR alone (one such line makes the second key look missing).
// `first` are the file's first lines (up to the header's eight); throws FirmwareFileError.
void checkFirmwareTextForm(const std::string& path, const std::vector<std::string>& first);

// Reads the header of the text of the file `path` into `header`, field by field as
// readBl3FileHeader does, after checkFirmwareTextForm; a header error is thrown as
// FirmwareFileError naming the file.
void readFirmwareHeader(const std::string& path, std::string_view text, TBl3FileHeader& header);

// Header only (the overview's "File version").
TBl3FileHeader readFirmwareHeaderFile(const std::string& path);

// A whole file: header plus line list.
FirmwareFile readFirmwareFile(const std::string& path);

// Writes a firmware file: eight header lines "key=value", then the lines, all ending in CR LF.
// Throws std::invalid_argument for what would not read back the same: a line holding '=', CR
// or LF, or a date holding CR or LF.
void writeFirmwareFile(std::ostream& out, const TBl3FileHeader& header,
                       const std::vector<std::string>& lines);

}  // namespace vantrel
