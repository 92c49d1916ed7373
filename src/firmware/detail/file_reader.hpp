#pragma once
// For the .cpp files of src/firmware only: the readers that stop at the first fault with
// detail::Refused (see refused.hpp).
#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/detail/refused.hpp"
#include "firmware/header.hpp"

namespace vantrel::detail {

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

// What would otherwise be misread as a header fault, told as what it is: an empty file, a byte
// order mark, lines ending in CR alone (one such line makes the second key look missing).
// `first` are the file's first lines (up to the header's eight).
void checkFirmwareTextForm(const std::string& path, const std::vector<std::string>& first);

// The header of `text` read field by field into `header`, a fault thrown naming the file.
void readFirmwareHeaderOrThrow(const std::string& path, std::string_view text,
                               TBl3FileHeader& header);

}  // namespace vantrel::detail
