#pragma once
// The key the signature targets verify with: a real one, or the input's own key line.
#include <string>
#include <string_view>

#include "firmware/signature.hpp"

namespace vantrel::fuzz {

// A real Ed25519 public key (minisign -G).
inline constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 1CD36B5E4C215E27\n"
    "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n";

// The input's key line as a key, or the fixed key; its id the signature's when that reads, so
// that the signature's bytes reach the verification as they came.
inline PublicKey trustedKeyFor(std::string_view keyLine, std::string_view signatureText) {
    static const PublicKey fixed = parsePublicKey(kKeyFile, "fuzz").value();
    const Result<PublicKey> own =
        parsePublicKey("untrusted comment: fuzz\n" + std::string(keyLine) + "\n", "fuzz");
    PublicKey key = own.ok() ? *own : fixed;
    if (const Result<DetachedSignature> signature = parseSignature(signatureText); signature.ok())
        key.id = signature->keyId;
    return key;
}

}  // namespace vantrel::fuzz
