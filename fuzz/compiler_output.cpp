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
    try {
        checkChunksInMap(input, requireMemoryMap(23), 23);
        requireVectorTable(cutIntoBlocks(input));
    } catch (const FwError&) {
    }
}

void fuzzOne(FuzzBytes input) {
    const std::string_view text = textOf(input);
    using Reader = InputImage (*)(std::string_view);
    for (Reader parse : {Reader{parseIntelHex}, Reader{parseSRecords}}) {
        try {
            cut(parse(text));
        } catch (const FwError&) {
        }
    }
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
