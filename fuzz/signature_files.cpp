// Fuzz target: the readers of minisign's public key and signature files, the base64 decoder
// under them, and the verification of what they read, over messages of every size a firmware
// file can have, in both forms (the signature's algorithm says which).
//
// Input: two bytes, the message's length in units of 8 bytes (high byte first: up to 524,280
// bytes, beyond the largest file a memory map allows); a line that may be a public key's base64
// (else a fixed real key stands in, its id replaced by the signature's, so that a signature's
// bytes reach the curve as they came); then the signature file's text. The message is
// "firmware" repeated: make_corpus.sh signs the same bytes.
#include <cstdint>
#include <string>

#include "firmware/signature.hpp"
#include "fuzz/fuzz_entry.hpp"
#include "fuzz/fuzz_keys.hpp"

namespace vantrel::fuzz {
namespace {

constexpr size_t kLengthUnit = 8;
constexpr size_t kLongestMessage = 0xFFFF * kLengthUnit;

// Made once: every input reads a prefix of it.
const std::string& allMessages() {
    static const std::string bytes = [] {
        std::string text;
        text.reserve(kLongestMessage);
        while (text.size() < kLongestMessage) text += "firmware";
        return text;
    }();
    return bytes;
}

void fuzzOne(FuzzBytes input) {
    if (input.size() < 2) return;
    const size_t length = ((size_t{input[0]} << 8) | input[1]) * kLengthUnit;
    std::string_view text = textOf(input.subspan(2));
    const size_t keyEnd = text.find('\n');
    const std::string_view keyLine = text.substr(0, keyEnd);
    text = keyEnd == text.npos ? std::string_view() : text.substr(keyEnd + 1);

    (void)decodeBase64(keyLine);
    (void)parsePublicKey(text, "fuzz");
    const std::string_view message = std::string_view(allMessages()).substr(0, length);
    const SignatureVerdict verdict = verifyDetached(message, text, {trustedKeyFor(keyLine, text)});
    (void)signatureRefusal(verdict);
    (void)signatureSummary(verdict);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
