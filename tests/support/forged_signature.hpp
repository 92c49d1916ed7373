#pragma once
// Signature files that anyone can write without the maker's secret key: the maker's key id (it
// stands in every .pub file) and random bytes in place of the signatures.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "firmware/signature.hpp"

namespace vantrel::testing_support {

// Standard base64 with padding.
inline std::string encodeBase64(const std::vector<uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t bits = 0;
        for (size_t i = 0; i < 3; ++i) bits = (bits << 8) | (i < count ? bytes[at + i] : 0);
        for (size_t i = 0; i < 4; ++i) {
            text += i <= count ? kAlphabet[(bits >> (18 - 6 * i)) & 0x3F] : '=';
        }
    }
    return text;
}

// A signature file in the legacy ("Ed") or prehashed ("ED") form by the key `id`.
inline std::string forgedSignatureFile(const KeyId& id, bool legacy,
                                       const std::string& comment = "Vantrel 1.30") {
    std::minstd_rand random(7);
    const auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    std::vector<uint8_t> line = {'E', legacy ? uint8_t{'d'} : uint8_t{'D'}};
    line.insert(line.end(), id.begin(), id.end());
    const auto signature = randomBytes(64);
    line.insert(line.end(), signature.begin(), signature.end());
    return "untrusted comment: forged\n" + encodeBase64(line) + "\ntrusted comment: " + comment +
           "\n" + encodeBase64(randomBytes(64)) + "\n";
}

// A real Ed25519 public key (minisign -G) whose secret key nobody here has.
constexpr const char* kMakerKeyFile =
    "untrusted comment: minisign public key 1CD36B5E4C215E27\n"
    "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n";

}  // namespace vantrel::testing_support
