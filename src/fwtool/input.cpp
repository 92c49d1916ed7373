#include "fwtool/input.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vantrel::fwtool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic =
    "\x7F"
    "ELF";

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string readWhole(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw FwError("cannot read " + inQuotes(path) + ": " +
                      (ec ? ec.message() : std::string("not a regular file")));
    }
    const uint64_t size = fs::file_size(path, ec);
    if (ec) throw FwError("cannot read " + inQuotes(path) + ": " + ec.message());
    if (size > kMaxInputSize) throw FwError(inQuotes(path) + " is larger than 256 MiB");
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in || in.gcount() != static_cast<std::streamsize>(size)) {
        throw FwError("cannot read " + inQuotes(path));
    }
    return bytes;
}

// The first character that is not white space.
char firstMark(std::string_view text) {
    const size_t pos = text.find_first_not_of(" \t\r\n");
    return pos == text.npos ? '\0' : text[pos];
}

InputImage readByContent(const std::string& path, const std::string& bytes) {
    if (bytes.starts_with(kElfMagic)) return readElf(path);
    switch (firstMark(bytes)) {
        case ':':
            return parseIntelHex(bytes);
        case 'S':
        case 's':
            return parseSRecords(bytes);
        default:
            throw FwError(
                "neither Intel HEX, S-records nor ELF; a raw binary needs --base ADDRESS");
    }
}

}  // namespace

InputImage readInput(const std::string& path, std::optional<uint64_t> base) {
    const std::string bytes = readWhole(path);
    if (base) {
        if (bytes.empty()) throw FwError(inQuotes(path) + " is empty");
        return {"binary", {{*base, {bytes.begin(), bytes.end()}, "offset 0"}}};
    }
    try {
        return readByContent(path, bytes);
    } catch (const FwError& error) {
        const std::string what = error.what();
        throw FwError(inQuotes(path) + (what.starts_with("line ") ? " " : ": ") + what);
    }
}

}  // namespace vantrel::fwtool
