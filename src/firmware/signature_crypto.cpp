/*
 * Computes BLAKE2b-512 and SHA-256 digests and checks Ed25519 signatures through libgcrypt. The
 * three public functions first pass through one shared library start-up, then work only on their
 * arguments. A signature check turns key, signature and message into s-expressions and reduces the
 * library's answer to true or false.
 */
#include "firmware/signature_crypto.hpp"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace vantrel {

namespace {

// libgcrypt wants one initialisation before its first use; verification needs no secure memory.
void initialiseOnce() {
    // Concurrent first callers wait here until one has finished. A throw leaves the flag unset, so
    // the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION)) {
            throw std::runtime_error("libgcrypt is older than the one the program was built with");
        }
        // Must come before INITIALIZATION_FINISHED, which closes the set-up phase.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// An s-expression that releases itself.
class Sexp {
  public:
    // Not copyable, since two owners would release the same expression twice.
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(sexp_); }
    gcry_sexp_t* out() { return &sexp_; }
    gcry_sexp_t get() const { return sexp_; }

  private:
    gcry_sexp_t sexp_ = nullptr;
};

int sizeOf(size_t size) {
    return static_cast<int>(size);
}

}  // namespace

Blake2b512 blake2b512(std::string_view bytes) {
    initialiseOnce();
    Blake2b512 digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
    return digest;
}

Sha256 sha256(std::string_view bytes) {
    initialiseOnce();
    Sha256 digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return digest;
}

bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                   std::string_view message) {
    initialiseOnce();
    // Owned from the start, so a build that fails halfway still releases the earlier ones. The
    // signature is split as 32 bytes of R, then 32 of S.
    Sexp publicKey, signatureValue, data;
    // %b takes an int length and a pointer.
    if (gcry_sexp_build(publicKey.out(), nullptr,
                        "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        sizeOf(key.size()), key.data()) != 0 ||
        gcry_sexp_build(signatureValue.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                        signature.data(), 32, signature.data() + 32) != 0 ||
        gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        sizeOf(message.size()), message.data()) != 0) {
        return false;
    }
    // Zero is success; any error code counts as not verified.
    return gcry_pk_verify(signatureValue.get(), data.get(), publicKey.get()) == 0;
}

}  // namespace vantrel
