#include "firmware/firmware_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "firmware/detail/file_reader.hpp"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kReadChunk = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";

[[noreturn]] void cannotRead(const std::string& path, const std::error_code& ec) {
    detail::refuseFile("cannot read " + inQuotes(path) + ": " + ec.message());
}

[[noreturn]] void tooLarge(const std::string& path) {
    detail::refuseFile(inQuotes(path) + " is larger than 16 MiB");
}

// A file stream need not set errno when it fails to open, so callers set it to 0 first. If it is
// still 0 here, a plain I/O error is reported instead of a message that reads like success.
std::error_code lastOsError() {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

// Only regular files of a sane size are opened: a device or a pipe could block or never end.
void checkBeforeOpening(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) cannotRead(path, ec);
    if (fs::is_directory(status)) cannotRead(path, std::make_error_code(std::errc::is_a_directory));
    if (!fs::is_regular_file(status)) {
        detail::refuseFile(inQuotes(path) + " is not a regular file");
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) cannotRead(path, ec);
    if (size > kMaxFirmwareFileSize) tooLarge(path);
}

// Reads in chunks and stops past the limit, so a file that grew after the check is still
// refused without being read whole.
std::string readAtMostLimit(const std::string& path) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) cannotRead(path, lastOsError());
    std::string text;
    std::string chunk(kReadChunk, '\0');
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and sets the fail bit along with the end bit, yet
        // gcount still tells how many bytes arrived. They must be appended before the loop tests
        // the stream again.
        text.append(chunk.data(), static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxFirmwareFileSize) tooLarge(path);
    }
    // Reaching the end leaves the bad bit clear, so a short last chunk is not taken for a read
    // error.
    if (file.bad()) cannotRead(path, std::make_error_code(std::errc::io_error));
    return text;
}

bool holdsLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// A line holding '=' would be dropped by numberedFirmwareLines on reading, and a line end inside a
// value would shift every line after it.
void checkWritable(const TBl3FileHeader& header, const std::vector<std::string>& lines) {
    if (holdsLineEnd(header.orv_date)) {
        throw std::invalid_argument("a firmware date cannot hold a line end");
    }
    for (const std::string& line : lines) {
        if (holdsLineEnd(line) || line.find('=') != line.npos) {
            throw std::invalid_argument("a firmware line cannot hold '=' or a line end: " +
                                        inQuotes(line));
        }
    }
}

std::string readTextOrThrow(const std::string& path) {
    checkBeforeOpening(path);
    std::string text = readAtMostLimit(path);
    if (text.find('\0') != text.npos) detail::refuseFile(inQuotes(path) + " is not a text file");
    return text;
}

}  // namespace

Result<std::string> readFirmwareText(const std::string& path) {
    return detail::asResult([&] { return readTextOrThrow(path); });
}

namespace detail {

// in_ is bound to file_ while that is still closed. The open below acts on the same object, so
// next can read through in_ whichever constructor ran.
FirmwareFileReader::FirmwareFileReader(const std::string& path) : path_(path), in_(file_) {
    checkBeforeOpening(path);
    errno = 0;
    file_.open(path, std::ios::binary);
    if (!file_) cannotRead(path, lastOsError());
}

FirmwareFileReader::FirmwareFileReader(std::istream& text, const std::string& path)
    : path_(path), in_(text) {}

bool FirmwareFileReader::next(std::string& line) {
    if (!std::getline(in_, line)) {
        if (in_.bad()) cannotRead(path_, std::make_error_code(std::errc::io_error));
        return false;
    }
    // getline stops at the limit's worth of text only at a line end; a file that grew past the
    // check is still refused here, one line late at most.
    bytesRead_ += line.size() + 1;
    if (bytesRead_ > kMaxFirmwareFileSize + 1) tooLarge(path_);
    if (line.find('\0') != line.npos) {
        detail::refuseFile(inQuotes(path_) + " is not a text file");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lineNumber_;
    return true;
}

}  // namespace detail

std::vector<TextLine> textLines(std::string_view text) {
    std::vector<TextLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == text.npos ? text.npos : end - pos);
        pos = end == text.npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({static_cast<int>(lines.size()) + 1, line});
    }
    return lines;
}

std::vector<NumberedFirmwareLine> numberedFirmwareLines(std::string_view text) {
    std::vector<NumberedFirmwareLine> lines;
    for (const TextLine& line : textLines(text)) {
        // The header lines are the ones with '='; so is anything else of that form.
        if (line.text.find('=') == line.text.npos) {
            lines.push_back({line.number, std::string(line.text)});
        }
    }
    return lines;
}

std::vector<std::string> firmwareLines(std::string_view text) {
    std::vector<std::string> lines;
    for (NumberedFirmwareLine& line : numberedFirmwareLines(text)) {
        lines.push_back(std::move(line.text));
    }
    return lines;
}

Result<FirmwareFile> parseFirmwareText(std::string_view text) {
    FirmwareFile file;
    std::istringstream stream{std::string(text)};
    if (Status read = readBl3FileHeader(stream, file.header); !read.ok()) return read;
    file.lines = firmwareLines(text);
    return file;
}

namespace detail {

void checkFirmwareTextForm(const std::string& path, const std::vector<std::string>& first) {
    const auto refuse = [&path](size_t line, const char* reason) {
        refuseFile(inQuotes(path) + (line > 0 ? " line " + std::to_string(line) : "") + ": " +
                   reason);
    };
    if (first.empty()) refuse(0, "the file is empty");
    if (first.front().starts_with("\xEF\xBB\xBF")) {
        refuse(1,
               "the file begins with a UTF-8 byte order mark: a firmware file is plain ASCII text");
    }
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i].find('\r') != std::string::npos)
            refuse(i + 1,
                   "a line ends in CR alone: the lines of a firmware file end in CR LF or LF");
    }
    if (first.front().empty())
        refuse(1, "empty, where a firmware file begins with its header (\"bootloader=3\")");
}

void readFirmwareHeaderOrThrow(const std::string& path, std::string_view text,
                               TBl3FileHeader& header) {
    {
        std::istringstream lines{std::string(text)};
        FirmwareFileReader reader(lines, path);
        std::vector<std::string> first;
        std::string line;
        while (first.size() < kHeaderLines && reader.next(line)) first.push_back(line);
        checkFirmwareTextForm(path, first);
    }
    std::istringstream stream{std::string(text)};
    if (const Status read = readBl3FileHeader(stream, header); !read.ok()) {
        refuseFile(inQuotes(path) + " " + read.message());
    }
}

}  // namespace detail

Status readFirmwareHeader(const std::string& path, std::string_view text, TBl3FileHeader& header) {
    return detail::asStatus([&] { detail::readFirmwareHeaderOrThrow(path, text, header); });
}

Result<TBl3FileHeader> readFirmwareHeaderFile(const std::string& path) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return text.status();
    TBl3FileHeader header;
    if (Status read = readFirmwareHeader(path, *text, header); !read.ok()) return read;
    return header;
}

Result<FirmwareFile> readFirmwareFile(const std::string& path) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return text.status();
    Result<FirmwareFile> file = parseFirmwareText(*text);
    if (!file.ok()) {
        return Status::failure(file.status().code(),
                               inQuotes(path) + " " + file.status().message());
    }
    return file;
}

void writeFirmwareFile(std::ostream& out, const TBl3FileHeader& header,
                       const std::vector<std::string>& lines) {
    // Checked before the first byte goes out, so a refused call leaves the stream untouched.
    checkWritable(header, lines);
    // Values and kHeaderKeys are paired by index, so both must keep the same order. An orv_bl of
    // 0xFFFF is written as 65535, which is neither "2" nor "3" and therefore reads back as 0xFFFF.
    const std::string values[kHeaderLines] = {
        std::to_string(header.orv_bl),    std::to_string(header.orv_bl_ver),
        std::to_string(header.orv_class), std::to_string(header.orv_verH),
        std::to_string(header.orv_verL),  std::to_string(header.orv_platform),
        std::to_string(header.orv_print), header.orv_date,
    };
    for (int i = 0; i < kHeaderLines; ++i) out << kHeaderKeys[i] << '=' << values[i] << kLineEnd;
    for (const std::string& line : lines) out << line << kLineEnd;
}

}  // namespace vantrel
