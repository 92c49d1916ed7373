#include "firmware/signature_crypto.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantrel {

namespace {

// libgcrypt met an internal error (it would have aborted): the check could not be made.
class CryptoFailure : public std::runtime_error {
    using runtime_error::runtime_error;
};

// libgcrypt ends the process with abort() on an internal error: an allocation that failed, or a
// "bug" it noticed in its own state. Its two handlers turn both into CryptoFailure instead, which
// the verification below reports as a signature that could not be checked. Out of memory needs
// no handler of its own: without one, libgcrypt reports it as a fatal error.
[[noreturn]] void fatalError(void*, int, const char* text) {
    throw CryptoFailure(std::string("libgcrypt: ") + (text ? text : "fatal error"));
}

// Fatal and bug messages come here before libgcrypt would abort; the others (it writes none
// while verifying) are dropped, since a window has no terminal to show them.
__attribute__((format(printf, 3, 0))) void logMessage(void*, int level, const char* format,
                                                      va_list args) {
    if (level != GCRY_LOG_FATAL && level != GCRY_LOG_BUG) return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    throw CryptoFailure(std::string("libgcrypt: ") + text);
}

// libgcrypt wants one initialisation before its first use; verification needs no secure memory.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_set_fatalerror_handler(fatalError, nullptr);
        gcry_set_log_handler(logMessage, nullptr);
        if (!gcry_check_version(GCRYPT_VERSION)) {
            throw std::runtime_error("libgcrypt is older than the one the program was built with");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

struct ReleaseMpi {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
struct ReleasePoint {
    void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
struct ReleaseContext {
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct ReleaseHash {
    void operator()(gcry_md_hd_t hash) const { gcry_md_close(hash); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, ReleaseMpi>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, ReleasePoint>;
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ReleaseContext>;
using Hash = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, ReleaseHash>;

Point newPoint() {
    return Point(gcry_mpi_point_new(0));
}

// Ed25519 writes its scalars little-endian; libgcrypt reads unsigned numbers big-endian.
template <size_t N>
Mpi scalarOf(const uint8_t* littleEndian) {
    std::array<uint8_t, N> bigEndian{};
    std::reverse_copy(littleEndian, littleEndian + N, bigEndian.begin());
    gcry_mpi_t value = nullptr;
    if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bigEndian.data(), N, nullptr) != 0) {
        throw CryptoFailure("libgcrypt: a scalar could not be read");
    }
    return Mpi(value);
}

using Encoding = std::array<uint8_t, 32>;

// The point an encoding names, or nothing when it names none.
Point decodePoint(const Encoding& encoding, gcry_ctx_t curve) {
    Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoding.data(), 8 * encoding.size()));
    Point point = newPoint();
    if (gcry_mpi_ec_decode_point(point.get(), value.get(), curve) != 0) return nullptr;
    return point;
}

// The point's encoding (RFC 8032 5.1.2), as libgcrypt writes a public key.
std::optional<Encoding> encodePoint(gcry_mpi_point_t point, gcry_ctx_t curve) {
    if (gcry_mpi_ec_set_point("q", point, curve) != 0) return std::nullopt;
    Mpi value(gcry_mpi_ec_get_mpi("q@eddsa", curve, 1));
    if (!value) return std::nullopt;
    unsigned int bits = 0;
    const void* bytes = gcry_mpi_get_opaque(value.get(), &bits);
    Encoding encoding{};
    if (!bytes || bits != 8 * encoding.size()) return std::nullopt;
    std::copy_n(static_cast<const uint8_t*>(bytes), encoding.size(), encoding.begin());
    return encoding;
}

// A point that decodes from `encoding` and writes the same bytes back: the y coordinate below
// the field's prime and no sign bit on x = 0, so that one point has one key and one signature.
Point decodeCanonical(const Encoding& encoding, gcry_ctx_t curve) {
    Point point = decodePoint(encoding, curve);
    if (!point || encodePoint(point.get(), curve) != encoding) return nullptr;
    return point;
}

// A point of the curve's small subgroup (8·P is the neutral element (0, 1)): a key or an R of
// that kind would let one signature hold for more than one message.
bool hasSmallOrder(gcry_mpi_point_t point, gcry_ctx_t curve) {
    Mpi cofactor(gcry_mpi_set_ui(nullptr, 8));
    Point multiple = newPoint();
    gcry_mpi_ec_mul(multiple.get(), cofactor.get(), point, curve);
    Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), multiple.get(), curve) != 0) return true;
    return gcry_mpi_cmp_ui(x.get(), 0) == 0 && gcry_mpi_cmp_ui(y.get(), 1) == 0;
}

// k = SHA-512(R | A | message) mod L, read little-endian. The message is streamed into the hash,
// whatever its size.
Mpi challenge(const uint8_t* r, const Ed25519PublicKey& key, std::string_view message,
              gcry_mpi_t order) {
    gcry_md_hd_t opened = nullptr;
    if (gcry_md_open(&opened, GCRY_MD_SHA512, 0) != 0) {
        throw CryptoFailure("libgcrypt: SHA-512 is not available");
    }
    Hash hash(opened);
    gcry_md_write(hash.get(), r, 32);
    gcry_md_write(hash.get(), key.data(), key.size());
    gcry_md_write(hash.get(), message.data(), message.size());
    Mpi k = scalarOf<64>(gcry_md_read(hash.get(), GCRY_MD_SHA512));
    gcry_mpi_mod(k.get(), k.get(), order);
    return k;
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

// The verification equation of RFC 8032 5.1.7, R = [S]B - [k]A, computed with libgcrypt's
// elliptic-curve point functions. Its one-shot gcry_pk_verify cannot serve: it takes the message
// as an atom of an S-expression, which holds at most 65,535 bytes, and a legacy signature signs
// the whole file (up to about 490 KB); a larger atom corrupts the S-expression and libgcrypt
// aborts. The checks are a strict verifier's, as minisign's: S below the group order L, a key
// and an R in canonical encoding and not of small order, and R compared as bytes with the
// encoding of the computed point.
bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                   std::string_view message) {
    initialiseOnce();
    gcry_ctx_t opened = nullptr;
    if (gcry_mpi_ec_new(&opened, nullptr, "Ed25519") != 0) {
        throw CryptoFailure("libgcrypt: the curve Ed25519 is not available");
    }
    Context curve(opened);
    Mpi order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
    Point base(gcry_mpi_ec_get_point("g", curve.get(), 1));
    if (!order || !base) throw CryptoFailure("libgcrypt: the curve Ed25519 is incomplete");

    Encoding r{}, a{};
    std::copy_n(signature.begin(), r.size(), r.begin());
    std::copy(key.begin(), key.end(), a.begin());
    const Mpi s = scalarOf<32>(signature.data() + 32);
    if (gcry_mpi_cmp(s.get(), order.get()) >= 0) return false;
    const Point publicPoint = decodeCanonical(a, curve.get());
    if (!publicPoint || hasSmallOrder(publicPoint.get(), curve.get())) return false;
    const Point rPoint = decodePoint(r, curve.get());
    if (!rPoint || hasSmallOrder(rPoint.get(), curve.get())) return false;

    const Mpi k = challenge(r.data(), key, message, order.get());
    Point sb = newPoint(), ka = newPoint(), computed = newPoint();
    gcry_mpi_ec_mul(sb.get(), s.get(), base.get(), curve.get());
    gcry_mpi_ec_mul(ka.get(), k.get(), publicPoint.get(), curve.get());
    gcry_mpi_ec_sub(computed.get(), sb.get(), ka.get(), curve.get());
    return encodePoint(computed.get(), curve.get()) == r;
}

}  // namespace vantrel
