// Writes a firmware image file of random blocks: one 64-byte block per entry of the block list,
// its data bytes from a seeded generator, so the same arguments always give the same file.
// The header, the checks and the file are vantrel-fw's. Used to make the built-in images (see
// CMakeLists.txt) and test images.
//
//   make_firmware_image --out FILE --class N --version H.L --platform N --print N
//                       --date TEXT --bootloader N --bootloader-version N
//                       --blocks 0148-0166,03D8,03DF,0400-05E0 --seed N
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fwtool/header_options.hpp"
#include "fwtool/image.hpp"

namespace {

using vantrel::TBl3FileHeader;

constexpr uint16_t kMaxBlock = 0xFFFF;

constexpr std::string_view kOptions[] = {
    "--out",    "--class", "--version",    "--platform",
    "--print",  "--date",  "--bootloader", "--bootloader-version",
    "--blocks", "--seed",
};

constexpr const char* kUsage =
    "usage: make_firmware_image --out FILE --class N --version H.L --platform N --print N\n"
    "                           --date TEXT --bootloader N --bootloader-version N\n"
    "                           --blocks FIRST-LAST,BLOCK,... (hex) --seed N\n";

struct UsageError : std::runtime_error {
    using runtime_error::runtime_error;
};

// xorshift32: tiny, deterministic on every platform, never stuck at zero for a non-zero state.
class ByteGenerator {
  public:
    explicit ByteGenerator(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<uint8_t>(state_ >> 24);
    }

  private:
    uint32_t state_;
};

// A bad number is a usage error here.
uint32_t parseNumber(std::string_view text, int base, uint32_t max, std::string_view what) {
    const auto number = vantrel::fwtool::parseNumber(text, max, what, base);
    if (!number.ok()) throw UsageError(number.status().message());
    return static_cast<uint32_t>(*number);
}

// A failure of vantrel-fw's checks ends the tool with its message.
void orStop(const vantrel::Status& status) {
    if (!status.ok()) throw std::runtime_error(status.message());
}

uint16_t parseWord(std::string_view text, std::string_view what) {
    return static_cast<uint16_t>(parseNumber(text, 10, 0xFFFF, what));
}

// "0148-0166,03D8" -> 0x148 .. 0x166, 0x3D8, in the order given.
std::vector<uint16_t> parseBlocks(std::string_view list) {
    std::vector<uint16_t> blocks;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == list.npos ? std::string_view{} : list.substr(comma + 1);
        const size_t dash = item.find('-');
        const uint32_t first = parseNumber(item.substr(0, dash), 16, kMaxBlock, "block");
        const uint32_t last =
            dash == item.npos ? first : parseNumber(item.substr(dash + 1), 16, kMaxBlock, "block");
        if (last < first) throw UsageError("bad block range: \"" + std::string(item) + "\"");
        for (uint32_t block = first; block <= last; ++block) {
            blocks.push_back(static_cast<uint16_t>(block));
        }
    }
    if (blocks.empty()) throw UsageError("no blocks given");
    return blocks;
}

std::map<std::string, std::string> parseOptions(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions)) {
            throw UsageError("unknown option \"" + std::string(option) + "\"");
        }
        if (i + 1 >= argc) throw UsageError("option " + std::string(option) + " needs a value");
        options[std::string(option)] = argv[i + 1];
    }
    for (std::string_view option : kOptions) {
        if (!options.contains(std::string(option))) {
            throw UsageError("option " + std::string(option) + " missing");
        }
    }
    return options;
}

TBl3FileHeader headerFrom(const std::map<std::string, std::string>& options) {
    TBl3FileHeader header;
    header.orv_class = parseWord(options.at("--class"), "class");
    orStop(vantrel::fwtool::parseVersion(options.at("--version"), header));
    header.orv_platform = parseWord(options.at("--platform"), "platform");
    header.orv_print = parseWord(options.at("--print"), "print");
    header.orv_date = options.at("--date");
    header.orv_bl = parseWord(options.at("--bootloader"), "bootloader");
    header.orv_bl_ver = parseWord(options.at("--bootloader-version"), "bootloader version");
    return header;
}

vantrel::BlockImage randomBlocks(const std::vector<uint16_t>& blocks, uint32_t seed) {
    ByteGenerator generator(seed);
    vantrel::BlockImage image;
    for (uint16_t block : blocks) {
        vantrel::Block& data = image[block];
        for (uint8_t& byte : data) byte = generator.next();
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto options = parseOptions(argc, argv);
        const TBl3FileHeader header = headerFrom(options);
        const std::vector<uint16_t> blocks = parseBlocks(options.at("--blocks"));
        const uint32_t seed = parseNumber(options.at("--seed"), 10, UINT32_MAX, "seed");
        const auto image = randomBlocks(blocks, seed);
        orStop(vantrel::fwtool::checkHeader(header));
        orStop(vantrel::fwtool::checkBlocksInMap(image, header.orv_platform));
        orStop(vantrel::fwtool::requireVectorTable(image));
        orStop(vantrel::fwtool::writeFirmwareImage(options.at("--out"), header, image));
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "make_firmware_image: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_firmware_image: %s\n", error.what());
        return 1;
    }
}
