#include "fwtool/input.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "firmware/header.hpp"
#include "fwtool/detail/readers.hpp"

namespace vantrel::fwtool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic =
    "\x7F"
    "ELF";

// Only regular files of a sane size are read; a device or a pipe could block or never end.
void checkInputFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw detail::Fault("cannot read " + inQuotes(path) + ": " +
                            (ec ? ec.message() : std::string("not a regular file")));
    }
    const uint64_t size = fs::file_size(path, ec);
    if (ec) throw detail::Fault("cannot read " + inQuotes(path) + ": " + ec.message());
    if (size > kMaxInputSize) throw detail::Fault(inQuotes(path) + " is larger than 256 MiB");
}

std::ifstream openInput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw detail::Fault("cannot read " + inQuotes(path));
    return in;
}

// A raw binary is the image itself, so it is read whole.
std::vector<uint8_t> readWhole(const std::string& path) {
    std::ifstream in = openInput(path);
    const auto size = static_cast<size_t>(fs::file_size(path));
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in || in.gcount() != static_cast<std::streamsize>(size)) {
        throw detail::Fault("cannot read " + inQuotes(path));
    }
    return bytes;
}

// The first character that is not white space, and the stream back at its start.
char firstMark(std::istream& in) {
    char c = '\0';
    while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
    }
    const char mark = in ? c : '\0';
    in.clear();
    in.seekg(0);
    return mark;
}

bool startsWithElfMagic(std::istream& in) {
    char magic[4] = {};
    in.read(magic, sizeof magic);
    const bool elf = in.gcount() == 4 && std::string_view(magic, 4) == kElfMagic;
    in.clear();
    in.seekg(0);
    return elf;
}

bool startsWithByteOrderMark(std::istream& in) {
    char mark[3] = {};
    in.read(mark, sizeof mark);
    const bool bom = in.gcount() == 3 && std::string_view(mark, 3) == "\xEF\xBB\xBF";
    in.clear();
    in.seekg(0);
    return bom;
}

// Text formats are read line by line from the file: memory follows the records, not the file.
InputImage readByContent(const std::string& path) {
    std::ifstream in = openInput(path);
    if (startsWithElfMagic(in)) return detail::readElf(path);
    // Told as what they are, not as a format that is not known.
    if (fs::file_size(path) == 0) throw detail::Fault("the file is empty");
    if (startsWithByteOrderMark(in)) {
        throw detail::Fault(
            "the file begins with a UTF-8 byte order mark: save it as plain ASCII text");
    }
    switch (firstMark(in)) {
        case ':':
            return detail::parseIntelHex(in);
        case 'S':
        case 's':
            return detail::parseSRecords(in);
        default:
            throw detail::Fault(
                "neither Intel HEX, S-records nor ELF; a raw binary needs --base ADDRESS");
    }
}

InputImage readInputOrThrow(const std::string& path, std::optional<uint64_t> base) {
    checkInputFile(path);
    if (base) {
        // An ELF file places its data itself; its bytes as an image would be its headers.
        std::ifstream in = openInput(path);
        if (startsWithElfMagic(in)) {
            throw detail::Fault(
                inQuotes(path) +
                " is an ELF file, which places its data itself: --base is for a raw "
                "binary (leave it out)");
        }
        std::vector<uint8_t> bytes = readWhole(path);
        if (bytes.empty()) throw detail::Fault(inQuotes(path) + " is empty");
        return {"binary", {{*base, std::move(bytes), "offset 0"}}};
    }
    try {
        return readByContent(path);
    } catch (const detail::Fault& error) {
        const std::string what = error.what();
        throw detail::Fault(inQuotes(path) + (what.starts_with("line ") ? " " : ": ") + what);
    }
}

}  // namespace

Result<InputImage> readInput(const std::string& path, std::optional<uint64_t> base) {
    return detail::asResult([&] { return readInputOrThrow(path, base); });
}

}  // namespace vantrel::fwtool
