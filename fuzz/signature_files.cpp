// Fuzz target: the readers of minisign's public key and signature files, the base64 decoder
// under them, and the verification of what they read (the key id matched, so that a signature's
// bytes reach libgcrypt as they came).
#include <cstdint>
#include <string>

#include "firmware/signature.hpp"
#include "fuzz/fuzz_entry.hpp"

namespace vantrel::fuzz {
namespace {

// A real Ed25519 public key (minisign -G); its id is replaced by the signature's.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 1CD36B5E4C215E27\n"
    "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n";

void fuzzOne(FuzzBytes input) {
    const std::string_view text = textOf(input);
    (void)decodeBase64(text);
    try {
        (void)parsePublicKey(text, "fuzz");
    } catch (const SignatureFormatError&) {
    }
    static const PublicKey base = parsePublicKey(kKeyFile, "fuzz");
    PublicKey trusted = base;
    try {
        trusted.id = parseSignature(text).keyId;
    } catch (const SignatureFormatError&) {
    }
    const SignatureVerdict verdict = verifyDetached("firmware", text, {trusted});
    (void)signatureRefusal(verdict);
    (void)signatureSummary(verdict);
}

}  // namespace
}  // namespace vantrel::fuzz

VANTREL_FUZZ_TARGET(vantrel::fuzz::fuzzOne)
