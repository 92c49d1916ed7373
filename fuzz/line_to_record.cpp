// Fuzz target: the record codec on any text. A line that decodes must encode back to itself,
// character for character: the codec accepts exactly one spelling of each record.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entry.hpp"
#include "link/hex_record.hpp"

namespace vantrel::fuzz {
namespace {

void fuzzOne(FuzzBytes input) {
    FlashBuffer decoded;
    decoded.FlashLine.assign(textOf(input));
    const std::string_view text = decoded.FlashLine;
    (void)hexPairChecksum(text, input.size() / 2);
    (void)hexPairsValid(text, input.size() / 2);
    if (!lineToRecord(decoded)) return;

    FlashBuffer encoded;
    encoded.FlashRecord = decoded.FlashRecord;
    if (!recordToLine(encoded) || encoded.FlashLine != decoded.FlashLine) std::abort();
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
