#pragma once
// The two primitives a minisign signature needs, and the file digest a report names, from libgcrypt
// (the same library on Linux and in the Windows build). Nothing here is written by hand: the
// curve's arithmetic, the hashes and the numbers are libgcrypt's.
#include <array>
#include <cstdint>
#include <string_view>

#include "firmware/signature.hpp"

namespace vantrel {

using Blake2b512 = std::array<uint8_t, 64>;

Blake2b512 blake2b512(std::string_view bytes);
using Sha256 = std::array<uint8_t, 32>;
Sha256 sha256(std::string_view bytes);
// Whether `signature` is `key`'s Ed25519 signature of `message` (pure Ed25519, RFC 8032), of any
// size. All three throw a std::runtime_error when libgcrypt fails inside (where it would have
// aborted): the check could not be made. verifyDetached turns it into its verdict.
bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                   std::string_view message);

}  // namespace vantrel
