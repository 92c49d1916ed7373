// Fuzz target: the record codec on any text. A line that decodes must encode back to itself,
// character for character: the codec accepts exactly one spelling of each record.
#include <cstdlib>
#include <string>

#include "link/hex_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel;
    FlashBuffer decoded;
    decoded.FlashLine.assign(reinterpret_cast<const char*>(data), size);
    const std::string_view text = decoded.FlashLine;
    (void)hexPairChecksum(text, size / 2);
    (void)hexPairsValid(text, size / 2);
    if (!lineToRecord(decoded)) return 0;

    FlashBuffer encoded;
    encoded.FlashRecord = decoded.FlashRecord;
    if (!recordToLine(encoded) || encoded.FlashLine != decoded.FlashLine) std::abort();
    return 0;
}
