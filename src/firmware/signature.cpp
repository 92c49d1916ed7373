#include "firmware/signature.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "firmware/detail/refused.hpp"
#include "firmware/header.hpp"
#include "firmware/signature_crypto.hpp"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kAlgorithmLegacy = "Ed";
constexpr std::string_view kAlgorithmPrehashed = "ED";
constexpr size_t kAlgorithmSize = 2;
constexpr size_t kKeyIdSize = std::tuple_size_v<KeyId>;
constexpr size_t kPublicKeySize = kAlgorithmSize + kKeyIdSize + 32;
constexpr size_t kSignatureSize = kAlgorithmSize + kKeyIdSize + 64;
constexpr std::string_view kPublicKeySuffix = ".pub";
constexpr std::string_view kSignatureSuffix = ".minisig";
// The first line minisign -G writes into a public key file.
constexpr std::string_view kKeyFirstLine = "untrusted comment: minisign public key";

// minisign's reason when the trusted comment does not match its signature.
constexpr const char* kCommentNoMatch = "Comment signature verification failed";

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// minisign reads each line into a buffer of its own and takes it up to its first CR or LF. A
// line that does not fit, line end included, is refused ("too long"); lines after the ones the
// format has are not read. These are its buffers' sizes, less the terminating NUL.
constexpr size_t kMaxCommentLine = 1023;         // a key's or signature's untrusted comment
constexpr size_t kMaxTrustedCommentLine = 8191;  // "trusted comment: " and the comment

// The lines of a key or signature file, each with its line end (LF, or CR LF from a copy that
// went through Windows) cut off. A last line end is optional.
struct Line {
    std::string_view text;  // without the line end
    size_t size = 0;        // with it, as minisign's buffer holds it
};
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        Line line{text.substr(0, end), end == text.npos ? text.size() : end + 1};
        if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
        lines.push_back(line);
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A line as minisign takes it: up to its first CR (or NUL, where its C string ends).
std::string_view upToCr(std::string_view line) {
    return line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
}

// A key or signature file not in the format stops its reader at the fault; the public functions
// below return it as a Status. Its code is that of a key: a signature's is set where it is read.
[[noreturn]] void notInFormat(const std::string& message) {
    throw detail::Refused(kTrustedKeyRefused, message);
}

[[noreturn]] void malformed(const std::string& where, const std::string& why) {
    notInFormat(where + ": " + why);
}

std::string lineName(int number) {
    return "line " + std::to_string(number);
}

// At least the lines the format has; what follows them is not read.
void expectLines(const std::vector<Line>& lines, size_t count, const char* what) {
    if (lines.size() < count) {
        notInFormat(std::string(what) + " has " + std::to_string(count) + " lines, this one " +
                    std::to_string(lines.size()));
    }
}

void expectFits(const Line& line, size_t limit, int number, const char* reason) {
    if (line.size > limit) malformed(lineName(number), reason);
}

void expectPrefix(std::string_view line, std::string_view prefix, int number) {
    if (!line.starts_with(prefix)) {
        // The prefix ends in a blank that the line must have too; only the message leaves it out.
        malformed(lineName(number), inQuotes(prefix.substr(0, prefix.size() - 1)) + " expected");
    }
}

std::vector<uint8_t> decodeLine(std::string_view line, size_t size, int number) {
    const auto bytes = decodeBase64(line);
    if (!bytes) malformed(lineName(number), "not base64");
    // The exact size is enforced here because copyOut and algorithmOf read at fixed offsets
    // without a check of their own.
    if (bytes->size() != size) {
        malformed(lineName(number),
                  std::to_string(size) + " bytes expected, found " + std::to_string(bytes->size()));
    }
    return *bytes;
}

// Needs offset plus the array's size to lie within `bytes`; decodeLine's size check provides that.
template <typename Array>
Array copyOut(const std::vector<uint8_t>& bytes, size_t offset) {
    Array out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return out;
}

// The result is a view into `bytes`, so the vector must outlive it.
std::string_view algorithmOf(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), kAlgorithmSize};
}

int base64Value(char c) {
    const size_t at = kBase64Alphabet.find(c);
    return at == kBase64Alphabet.npos ? -1 : static_cast<int>(at);
}

std::string systemReason(const std::error_code& ec) {
    return ec.message();
}

// A small file read whole, refused when it is no regular file or larger than `limit`.
// nullopt when it does not exist.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) notInFormat("cannot read " + inQuotes(path) + ": " + systemReason(ec));
    if (!fs::is_regular_file(status)) {
        notInFormat(inQuotes(path) + " is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) notInFormat("cannot read " + inQuotes(path));
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) notInFormat("cannot read " + inQuotes(path));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > limit) {
        notInFormat(inQuotes(path) + " is larger than " + std::to_string(limit) + " bytes");
    }
    return text;
}

}  // namespace

// As minisign writes it in a key file's comment: the id as a number in upper-case hex, without
// leading zeros, so that the user finds the same text in the .pub file.
std::string keyIdText(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // The id is stored with its lowest byte first, so it is walked backwards to print the number.
    // Bytes 01 02 followed by zeros give "...000201", shown as "201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += kHex[*byte >> 4];
        text += kHex[*byte & 0x0F];
    }
    const size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

// Strict decoding: no blanks or line ends, a length that is a multiple of four, and zero leftover
// bits. "Zg==" holds 25 and 32, joined to 1632; the upper 8 bits give 0x66 and the lower 4 are
// zero. "Zh==" gives 1633, leaves a 1 behind and is refused, so two spellings never decode to the
// same bytes. Empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // At most two '=' count as padding; a third, or one further inside, reaches base64Value and is
    // refused there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text.substr(0, text.size() - padding)) {
        const int value = base64Value(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
            // Drops the bits already output, so `bits` stays small and holds just the leftover
            // when the loop ends.
            bits &= (1u << bitCount) - 1;
        }
    }
    // The bits left over are padding: zero, and fewer than a byte.
    if (bits != 0) return std::nullopt;
    return bytes;
}

namespace {

// As minisign reads a key: the first line is a comment of any text (a byte order mark that an
// editor put in front of it included), the key is the second line up to its first CR, and
// nothing after it is read (a blank line, a note).
PublicKey parsePublicKeyOrThrow(std::string_view text, const std::string& source) {
    try {
        const auto lines = splitLines(text);
        expectLines(lines, 2, "a public key file");
        expectFits(lines[0], kMaxCommentLine, 1, "comment too long");
        const auto bytes = decodeLine(upToCr(lines[1].text), kPublicKeySize, 2);
        if (algorithmOf(bytes) != kAlgorithmLegacy) malformed(lineName(2), "not an Ed25519 key");
        PublicKey key;
        key.id = copyOut<KeyId>(bytes, kAlgorithmSize);
        key.key = copyOut<Ed25519PublicKey>(bytes, kAlgorithmSize + kKeyIdSize);
        key.source = source;
        return key;
    } catch (const detail::Refused& e) {
        notInFormat("the public key " + inQuotes(source) + " is malformed: " + e.what());
    }
}

// As minisign reads a signature, and as strictly: the untrusted comment's prefix first thing in
// the file, the signature line whole, the trusted comment within minisign's line and up to its
// first CR (the text after a CR is not what was signed, and is never shown), and nothing after
// the fourth line read. minisign's own words where it refuses a comment.
DetachedSignature parseSignatureOrThrow(std::string_view text) {
    const auto lines = splitLines(text);
    expectLines(lines, 4, "a signature file");
    expectPrefix(lines[0].text, kUntrustedPrefix, 1);
    expectFits(lines[0], kMaxCommentLine, 1, "Untrusted signature comment too long");
    const auto bytes = decodeLine(lines[1].text, kSignatureSize, 2);
    DetachedSignature signature;
    const std::string_view algorithm = algorithmOf(bytes);
    if (algorithm != kAlgorithmPrehashed && algorithm != kAlgorithmLegacy) {
        malformed(lineName(2), "not an Ed25519 signature");
    }
    signature.prehashed = algorithm == kAlgorithmPrehashed;
    signature.keyId = copyOut<KeyId>(bytes, kAlgorithmSize);
    signature.signature = copyOut<Ed25519Signature>(bytes, kAlgorithmSize + kKeyIdSize);
    expectPrefix(lines[2].text, kTrustedPrefix, 3);
    expectFits(lines[2], kMaxTrustedCommentLine, 3, "Trusted comment too long");
    // minisign's line ends at a NUL, so that it finds no line end in it.
    if (lines[2].text.find('\0') != std::string_view::npos) {
        malformed(lineName(3), "Trusted comment too long (it holds a NUL byte)");
    }
    signature.trustedComment = std::string(upToCr(lines[2].text.substr(kTrustedPrefix.size())));
    signature.commentSignature = copyOut<Ed25519Signature>(
        decodeLine(upToCr(lines[3].text), sizeof(Ed25519Signature), 4), 0);
    return signature;
}

PublicKey readPublicKeyFileOrThrow(const std::string& path) {
    const auto text = readSmallFile(path, kMaxSignatureFileSize);
    if (!text) {
        notInFormat("cannot read the public key " + inQuotes(path) + ": " +
                    systemReason(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    return parsePublicKeyOrThrow(*text, path);
}

}  // namespace

Result<PublicKey> parsePublicKey(std::string_view text, const std::string& source) {
    return detail::asResult([&] { return parsePublicKeyOrThrow(text, source); });
}

Result<DetachedSignature> parseSignature(std::string_view text) {
    try {
        return parseSignatureOrThrow(text);
    } catch (const detail::Refused& e) {
        return Status::failure(kFirmwareFileRefused, e.what());
    }
}

SignatureVerdict verifyDetached(std::string_view fileBytes, std::string_view signatureText,
                                const std::vector<PublicKey>& trusted) {
    SignatureVerdict verdict;
    const Result<DetachedSignature> read = parseSignature(signatureText);
    if (!read.ok()) {
        verdict.status = SignatureStatus::kMalformed;
        verdict.detail = read.status().message();
        return verdict;
    }
    const DetachedSignature& signature = *read;
    verdict.keyId = keyIdText(signature.keyId);
    const auto key = std::find_if(trusted.begin(), trusted.end(),
                                  [&](const PublicKey& k) { return k.id == signature.keyId; });
    if (key == trusted.end()) {
        verdict.status = SignatureStatus::kUnknownKey;
        return verdict;
    }
    std::string commented(signature.signature.begin(), signature.signature.end());
    commented += signature.trustedComment;
    try {
        const Blake2b512 hash = signature.prehashed ? blake2b512(fileBytes) : Blake2b512{};
        const std::string_view message =
            signature.prehashed
                ? std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size())
                : fileBytes;
        if (!ed25519Verify(key->key, signature.signature, message)) {
            verdict.status = SignatureStatus::kNoMatch;
            return verdict;
        }
        if (!ed25519Verify(key->key, signature.commentSignature, commented)) {
            verdict.status = SignatureStatus::kNoMatch;
            verdict.detail = kCommentNoMatch;
            return verdict;
        }
    } catch (const std::runtime_error& e) {
        // libgcrypt failed inside or is older than the program was built with.
        verdict.status = SignatureStatus::kCheckFailed;
        verdict.detail = e.what();
        return verdict;
    }
    verdict.status = SignatureStatus::kGood;
    verdict.trustedComment = signature.trustedComment;
    return verdict;
}

std::string signatureSummary(const SignatureVerdict& verdict) {
    if (verdict.status == SignatureStatus::kUnchecked) {
        return "signature present, not checked: no trusted key";
    }
    if (!verdict.good()) return "not signed";
    return "signed by key " + verdict.keyId + ": " + inQuotes(verdict.trustedComment);
}

std::string signatureState(const SignatureVerdict& verdict) {
    if (verdict.status == SignatureStatus::kUnchecked) return "present, not checked";
    if (!verdict.acceptable()) return "refused";
    return signatureSummary(verdict);
}

std::string signedFirmwareText(const SignatureVerdict& verdict) {
    return "Signed firmware " + inQuotes(verdict.trustedComment) + " (key " + verdict.keyId + ")";
}

// The trusted comment before the path: a long path must not push it out of a report window.
std::string signatureReportLine(const SignatureVerdict& verdict) {
    if (verdict.good()) {
        return signedFirmwareText(verdict) + ": firmware file " + inQuotes(verdict.file);
    }
    return "Firmware file " + inQuotes(verdict.file) + ": " + signatureSummary(verdict);
}

std::string signatureRefusal(const SignatureVerdict& verdict) {
    const std::string file = inQuotes(verdict.file) + ": ";
    const std::string signatureFile = inQuotes(verdict.signatureFile);
    switch (verdict.status) {
        case SignatureStatus::kNotSigned:
        case SignatureStatus::kUnchecked:
        case SignatureStatus::kGood:
            return {};
        case SignatureStatus::kMissing:
            return file + "no signature: " + signatureFile +
                   " not found (a signature by a trusted key is required)";
        case SignatureStatus::kMalformed:
            return file + "the signature file " + signatureFile +
                   " is malformed: " + verdict.detail;
        case SignatureStatus::kUnknownKey:
            return file + "signed by an unknown key (key id " + verdict.keyId +
                   "), not by a trusted one";
        case SignatureStatus::kNoMatch:
            if (verdict.detail == kCommentNoMatch) {
                return file + "the trusted comment is not the one that was signed (key id " +
                       verdict.keyId + "): " + kCommentNoMatch;
            }
            return file + "the signature does not match the file (key id " + verdict.keyId +
                   "): it was changed after it was signed";
        case SignatureStatus::kNoTrustedKey:
            return file + "a signature is required, but no trusted key is known";
        case SignatureStatus::kCheckFailed:
            return file + "the signature could not be checked: " + verdict.detail;
    }
    return {};
}

// The suffix is added to the full name, not put in place of the extension: "x.fw" gives
// "x.fw.minisig".
std::string signatureFileOf(const std::string& file) {
    return file + std::string(kSignatureSuffix);
}

SignatureVerdict checkFileSignature(const std::string& file, std::string_view fileBytes,
                                    const SignaturePolicy& policy) {
    SignatureVerdict verdict;
    verdict.file = file;
    verdict.signatureFile = signatureFileOf(file);
    if (!policy.checks()) {
        std::error_code ec;
        if (fs::exists(verdict.signatureFile, ec)) verdict.status = SignatureStatus::kUnchecked;
        return verdict;
    }
    if (policy.keys.empty()) {
        verdict.status = SignatureStatus::kNoTrustedKey;
        return verdict;
    }
    std::optional<std::string> text;
    try {
        text = readSmallFile(verdict.signatureFile, kMaxSignatureFileSize);
    } catch (const detail::Refused& e) {
        verdict.status = SignatureStatus::kMalformed;
        verdict.detail = e.what();
        return verdict;
    }
    if (!text) {
        verdict.status = SignatureStatus::kMissing;
        return verdict;
    }
    SignatureVerdict checked = verifyDetached(fileBytes, *text, policy.keys);
    checked.file = verdict.file;
    checked.signatureFile = verdict.signatureFile;
    return checked;
}

Result<PublicKey> readPublicKeyFile(const std::string& path) {
    return detail::asResult([&] { return readPublicKeyFileOrThrow(path); });
}

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Whether the first line of the file at `path` is the one minisign writes above a public key
// (after a byte order mark an editor may have put in front).
bool startsLikeAKey(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string start(64, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    if (start.starts_with("\xEF\xBB\xBF")) start.erase(0, 3);
    return start.starts_with(kKeyFirstLine);
}

// The name a key saved under another name should have: "maker.pub.txt" (an editor's addition)
// and "maker.txt" both "maker.pub". Empty for a file that does not look like a key.
std::string keyNameFor(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string lower = asciiLower(name);
    const size_t pub = lower.find(std::string(kPublicKeySuffix) + ".");
    if (pub != std::string::npos) return name.substr(0, pub + kPublicKeySuffix.size());
    if (startsLikeAKey(path)) return path.stem().string() + std::string(kPublicKeySuffix);
    return {};
}

}  // namespace

bool isPublicKeyName(const std::string& name) {
    return asciiLower(name).ends_with(kPublicKeySuffix) && name.size() > kPublicKeySuffix.size();
}

namespace {

std::vector<PublicKey> readPublicKeyFolderOrThrow(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    std::vector<std::string> paths;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const fs::path& path = entry->path();
        if (isPublicKeyName(path.filename().string())) {
            paths.push_back(path.string());
            continue;
        }
        std::error_code typeError;
        if (!entry->is_regular_file(typeError)) continue;
        // A key the user meant to trust must not be skipped in silence because of its name.
        if (const std::string rename = keyNameFor(path); !rename.empty()) {
            notInFormat("the key folder " + inQuotes(folder) + " holds " + inQuotes(path.string()) +
                        ", which looks like a public key but is not named *.pub: rename it to " +
                        inQuotes(rename));
        }
    }
    if (ec) {
        notInFormat("cannot read the key folder " + inQuotes(folder) + ": " + systemReason(ec));
    }
    std::sort(paths.begin(), paths.end());
    std::vector<PublicKey> keys;
    for (const auto& path : paths) keys.push_back(readPublicKeyFileOrThrow(path));
    return keys;
}

}  // namespace

Result<std::vector<PublicKey>> readPublicKeyFolder(const std::string& folder) {
    return detail::asResult([&] { return readPublicKeyFolderOrThrow(folder); });
}

}  // namespace vantrel
