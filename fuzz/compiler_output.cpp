// Fuzz target: compiler output as vantrel-fw reads it -- the text through the Intel HEX and the
// S-record reader, and what they read through the cutting into blocks and the memory map.
#include <cstdint>
#include <string_view>

#include "fwtool/image.hpp"
#include "fwtool/input.hpp"

namespace {

void cut(const vantrel::fwtool::InputImage& input) {
    using namespace vantrel::fwtool;
    try {
        checkChunksInMap(input, requireMemoryMap(23), 23);
        requireVectorTable(cutIntoBlocks(input));
    } catch (const FwError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::fwtool;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using Reader = InputImage (*)(std::string_view);
    for (Reader parse : {Reader{parseIntelHex}, Reader{parseSRecords}}) {
        try {
            cut(parse(text));
        } catch (const FwError&) {
        }
    }
    return 0;
}
