// Fuzz target: compiler output as vantrel-fw reads it -- the text through the Intel HEX and the
// S-record reader, and what they read through the cutting into blocks and the memory map.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_entry.hpp"
#include "fwtool/image.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fuzz {
namespace {

using namespace vantrel::fwtool;

void cut(const InputImage& input) {
    (void)checkChunksInMap(input, requireMemoryMap(23).value(), 23);
    if (const Result<BlockImage> blocks = cutIntoBlocks(input); blocks.ok())
        (void)requireVectorTable(*blocks);
}

void fuzzOne(FuzzBytes input) {
    const std::string_view text = textOf(input);
    using Reader = Result<InputImage> (*)(std::string_view);
    for (Reader parse : {Reader{parseIntelHex}, Reader{parseSRecords}}) {
        if (const Result<InputImage> read = parse(text); read.ok()) cut(*read);
    }
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
