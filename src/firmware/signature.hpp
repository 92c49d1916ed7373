#pragma once
// Firmware files signed by their maker: a detached signature `FILE.minisig` beside `FILE` and
// public keys as key files, both in minisign's format, so that firmware engineers sign with
// minisign itself and this program holds no signing code. Verification (Ed25519, BLAKE2b-512)
// is libgcrypt's; this file reads the two formats and decides the verdict.
//
// A public key file:                     A signature file:
//   untrusted comment: <text>              untrusted comment: <text>
//   base64("Ed" | key id:8 | key:32)       base64(algorithm:2 | key id:8 | signature:64)
//                                          trusted comment: <text>
//                                          base64(signature over signature:64 | <text>)
// The algorithm "ED" signs the BLAKE2b-512 hash of the file (what `minisign -S` writes), the
// legacy "Ed" the file's bytes themselves.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/refusal_codes.hpp"
#include "link/status.hpp"

namespace vantrel {

using KeyId = std::array<uint8_t, 8>;
using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;

// A key id as minisign prints it: 16 hex digits, the last byte first ("7E81B8F1D8A0E3C2").
std::string keyIdText(const KeyId& id);

struct PublicKey {
    KeyId id{};
    Ed25519PublicKey key{};
    std::string source;  // where it was read, for messages
    bool operator==(const PublicKey&) const = default;
};

struct DetachedSignature {
    bool prehashed = true;  // "ED": the signature is over BLAKE2b-512 of the file
    KeyId keyId{};
    Ed25519Signature signature{};
    std::string trustedComment;
    Ed25519Signature commentSignature{};  // over signature | trustedComment
};

// Key and signature files are a few lines; minisign's trusted comment is at most 8 KiB.
constexpr size_t kMaxSignatureFileSize = 16 * 1024;

// Read from the file's text; a text not in the format fails with the line and the reason (a key
// with code kTrustedKeyRefused, a signature with kFirmwareFileRefused).
Result<PublicKey> parsePublicKey(std::string_view text, const std::string& source);
Result<DetachedSignature> parseSignature(std::string_view text);

// Standard base64 with its padding, nothing else: no white space, no line breaks, and the unused
// bits of the last character zero, so that one text has one meaning. nullopt when it is not.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

enum class SignatureStatus {
    kNotSigned,     // no trusted key is known and none is required: the file loads as it is
    kUnchecked,     // the same, with a signature file beside it that nothing could check
    kGood,          // signed by a trusted key, the file and the trusted comment unchanged
    kMissing,       // no signature file beside the firmware file
    kMalformed,     // the signature file is not in the format
    kUnknownKey,    // signed by a key that is not trusted
    kNoMatch,       // the signature does not match the file, or not its trusted comment
    kNoTrustedKey,  // a signature is required, but no key is trusted
    kCheckFailed    // the check itself failed (libgcrypt's internal error): detail says how
};

struct SignatureVerdict {
    SignatureStatus status = SignatureStatus::kNotSigned;
    std::string file;            // the firmware file
    std::string signatureFile;   // FILE.minisig
    std::string keyId;           // keyIdText of the signature's key, when it could be read
    std::string trustedComment;  // kGood: the signed comment
    std::string detail;  // kMalformed, kCheckFailed: what is wrong; kNoMatch: set when the comment
                         // (not the file) is what does not match
    bool good() const { return status == SignatureStatus::kGood; }
    // May the file be used? Good, or not checked where no signature is asked for.
    bool acceptable() const {
        return good() || status == SignatureStatus::kNotSigned ||
               status == SignatureStatus::kUnchecked;
    }
};

// Verifies `fileBytes` against the signature file's text with the trusted keys. The verdict is
// kGood, kMalformed, kUnknownKey or kNoMatch; `file` and `signatureFile` are the caller's.
SignatureVerdict verifyDetached(std::string_view fileBytes, std::string_view signatureText,
                                const std::vector<PublicKey>& trusted);

// What the user is told, in every program and window.
// "signed by key 7E81B8F1D8A0E3C2: \"timestamp:... file:x.fw\"", "signature present, not
// checked: no trusted key", or "not signed".
std::string signatureSummary(const SignatureVerdict& verdict);
// The same for the JSON result's "signature": "present, not checked" in place of the sentence,
// and "refused" for a verdict that refuses the file.
std::string signatureState(const SignatureVerdict& verdict);
// A good verdict for the success message and the station's row: "Signed firmware \"Vantrel 1.30
// ...\" (key 7E81B8F1D8A0E3C2)".
std::string signedFirmwareText(const SignatureVerdict& verdict);
// The report's line on a loaded file: signedFirmwareText and ": firmware file \"x.fw\"" for a
// good verdict, else "Firmware file \"x.fw\": " and the summary.
std::string signatureReportLine(const SignatureVerdict& verdict);
// Why a file is refused: `"x.fw": no signature: "x.fw.minisig" not found (a signature by a
// trusted key is required)`, ... Empty for an acceptable verdict.
std::string signatureRefusal(const SignatureVerdict& verdict);

// Which keys the program trusts, and whether a file must be signed: made once from the options
// at the program's start (makeSignaturePolicy) and handed to every load as a value.
struct SignaturePolicy {
    std::vector<PublicKey> keys;
    bool required = false;  // also without a key: --require-signature
    bool checks() const { return required || !keys.empty(); }
    bool operator==(const SignaturePolicy&) const = default;
};

// The signature file of a firmware file.
std::string signatureFileOf(const std::string& file);

// The verdict on `fileBytes`, read from `file`, under `policy`: kNotSigned (kUnchecked with a
// signature file beside it) when the policy checks nothing; else the signature file beside
// `file` is read (at most kMaxSignatureFileSize) and verified.
SignatureVerdict checkFileSignature(const std::string& file, std::string_view fileBytes,
                                    const SignaturePolicy& policy);

// Reads a public key file (at most kMaxSignatureFileSize); a failure (kTrustedKeyRefused) names
// the file.
Result<PublicKey> readPublicKeyFile(const std::string& path);
// Whether a file of a key folder with this name is a key: it ends in ".pub", in any case (a FAT
// stick and many Windows tools write "MAKER.PUB").
bool isPublicKeyName(const std::string& name);
// Every key file in `folder` in name order; nothing when the folder does not exist. A file that
// looks like a key under another name ("maker.pub.txt", as an editor saves it, or a key's first
// line) fails (kTrustedKeyRefused) naming it and the name to give it.
Result<std::vector<PublicKey>> readPublicKeyFolder(const std::string& folder);

}  // namespace vantrel
