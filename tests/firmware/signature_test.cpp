// Signatures and public keys as minisign writes them: the files are made at test time by the
// real minisign (keys without a password, signatures in its default prehashed form and in the
// legacy form), and our verdicts are held against minisign -V's on the same files.
#include "firmware/signature.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "firmware/firmware_check.hpp"
#include "firmware/trusted_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::Process;
using testing_support::readFile;

const char* const kMinisign = "/usr/bin/minisign";

// Two key pairs, "a" (trusted) and "b" (not), made once for every case.
class Minisign : public testing::Test {
  protected:
    static inline std::unique_ptr<test::TempDir> keys;

    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kMinisign)) return;
        keys = std::make_unique<test::TempDir>();
        for (const char* name : {"a", "b"}) {
            ASSERT_EQ(minisign({"-G", "-W", "-p", key(name, ".pub"), "-s", key(name, ".key")}), 0);
        }
    }
    static void TearDownTestSuite() { keys.reset(); }
    void SetUp() override {
        if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
    }

    static std::string key(const std::string& name, const std::string& suffix) {
        return keys->path(name + suffix);
    }
    static int minisign(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), kMinisign);
        Process process(args, keys->root(), "minisign");
        const int status = process.wait();
        if (out) *out = process.out();
        return status;
    }

    test::TempDir dir;

    std::string firmware(const std::string& name, const std::string& bytes = "blocks\r\n") {
        return dir.write(name, bytes);
    }
    void sign(const std::string& file, const std::string& by = "a", bool legacy = false,
              const std::string& comment = "Vantrel 1.30 for platform F5335") {
        std::vector<std::string> args = {"-S", "-s", key(by, ".key"), "-m", file, "-t", comment};
        if (legacy) args.insert(args.begin() + 1, "-l");
        ASSERT_EQ(minisign(args), 0);
    }
    static PublicKey trusted() { return readPublicKeyFile(key("a", ".pub")); }
    static std::string keyIdOf(const std::string& name) {
        return keyIdText(readPublicKeyFile(key(name, ".pub")).id);
    }
    SignatureVerdict verdictOn(const std::string& file) {
        return checkFileSignature(file, readFile(file), {{trusted()}, false});
    }
};

// One way to make a firmware file and its signature, and the verdict it must get.
struct SignatureCase {
    const char* name;
    std::function<void(class SignatureCases&, const std::string& file)> make;
    SignatureStatus status;
    const char* keyOf;  // whose key id the verdict names: "a", "b", none (""), or any (nullptr)
};

// Standard base64 with padding, to write signatures that minisign would not.
std::string encodeBase64(const std::vector<uint8_t>& bytes) {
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

// The group order L of Ed25519, little-endian: S + L signs the same as S to a lax verifier.
constexpr std::array<uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Offsets in the signature line's bytes, algorithm (2), key id (8), R (32), S (32), and in the
// trusted comment's, R (32), S (32).
constexpr size_t kKeyIdAt = 2;
constexpr size_t kCommentSAt = 32;

class SignatureCases : public Minisign, public testing::WithParamInterface<SignatureCase> {
  public:
    using Minisign::sign;
    void change(const std::string& file, size_t at, char to) {
        std::string bytes = readFile(file);
        bytes.at(at) = to;
        dir.write(std::filesystem::path(file).filename().string(), bytes);
    }
    void replaceLine(const std::string& file, int number, const std::string& line) {
        std::istringstream in(readFile(file));
        std::string text, each;
        for (int i = 1; std::getline(in, each); ++i) text += (i == number ? line : each) + "\n";
        dir.write(std::filesystem::path(file).filename().string(), text);
    }
    // The file made `size` bytes long, of bytes that differ from one position to the next.
    void fill(const std::string& file, size_t size) {
        std::string bytes(size, '\0');
        std::minstd_rand random(static_cast<unsigned>(size));
        for (char& c : bytes) c = static_cast<char>(random());
        dir.write(std::filesystem::path(file).filename().string(), bytes);
    }
    // The bytes of signature line `number` (2: the file's, 4: the trusted comment's) changed by
    // `edit` and written back.
    void editSignature(const std::string& file, int number,
                       const std::function<void(std::vector<uint8_t>&)>& edit) {
        std::istringstream in(readFile(signatureFileOf(file)));
        std::string line;
        for (int i = 0; i < number; ++i) std::getline(in, line);
        auto bytes = decodeBase64(line).value();
        edit(bytes);
        replaceLine(signatureFileOf(file), number, encodeBase64(bytes));
    }
    // What anyone can write without a key: the maker's key id and random signature bytes.
    void forge(const std::string& file, bool legacy) {
        std::minstd_rand random(7);
        auto randomBytes = [&](size_t n) {
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes) b = static_cast<uint8_t>(random());
            return bytes;
        };
        std::vector<uint8_t> line = {'E', legacy ? uint8_t{'d'} : uint8_t{'D'}};
        const KeyId id = trusted().id;
        line.insert(line.end(), id.begin(), id.end());
        const auto signature = randomBytes(64);
        line.insert(line.end(), signature.begin(), signature.end());
        dir.write(std::filesystem::path(signatureFileOf(file)).filename().string(),
                  "untrusted comment: forged\n" + encodeBase64(line) +
                      "\ntrusted comment: Vantrel 1.30 for platform F5335\n" +
                      encodeBase64(randomBytes(64)) + "\n");
    }
    // S + L in place of S in the trusted comment's signature, whose message (the file's signature
    // and the comment) stays as it was: the same point, a number at or above the group order.
    void addGroupOrderToCommentS(const std::string& file) {
        editSignature(file, 4, [](std::vector<uint8_t>& bytes) {
            unsigned carry = 0;
            for (size_t i = 0; i < kGroupOrder.size(); ++i) {
                carry += bytes[kCommentSAt + i] + kGroupOrder[i];
                bytes[kCommentSAt + i] = static_cast<uint8_t>(carry);
                carry >>= 8;
            }
        });
    }
};

TEST_P(SignatureCases, HaveTheVerdictMinisignGives) {
    const std::string file = firmware("x.fw");
    GetParam().make(*this, file);
    const SignatureVerdict verdict = verdictOn(file);
    EXPECT_EQ(verdict.status, GetParam().status) << signatureRefusal(verdict) << verdict.detail;
    if (const char* keyOf = GetParam().keyOf) {
        EXPECT_EQ(verdict.keyId, *keyOf ? keyIdOf(keyOf) : "");
    }
    // minisign, given the trusted key, accepts exactly what we accept, with the same comment.
    std::string out;
    const int status =
        minisign({"-V", "-p", key("a", ".pub"), "-m", file, "-x", signatureFileOf(file)}, &out);
    EXPECT_EQ(status == 0, verdict.good()) << out;
    if (verdict.good()) {
        EXPECT_NE(out.find("Trusted comment: " + verdict.trustedComment + "\n"), out.npos) << out;
        EXPECT_EQ(verdict.trustedComment, "Vantrel 1.30 for platform F5335");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Minisign, SignatureCases,
    testing::Values(SignatureCase{"Prehashed", [](auto& t, auto& f) { t.sign(f); },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"Legacy", [](auto& t, auto& f) { t.sign(f, "a", true); },
                                  SignatureStatus::kGood, "a"},
                    // Above 64 KiB, and the largest file a memory map allows.
                    SignatureCase{"Prehashed70KB",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 70'777);
                                      t.sign(f);
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"Legacy70KB",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 70'777);
                                      t.sign(f, "a", true);
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"Legacy490KB",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 490'000);
                                      t.sign(f, "a", true);
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"Legacy490KBChanged",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 490'000);
                                      t.sign(f, "a", true);
                                      t.change(f, 489'999, 'X');
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"ForgedLegacy70KB",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 70'777);
                                      t.forge(f, true);
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"ForgedPrehashed", [](auto& t, auto& f) { t.forge(f, false); },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"SAtOrAboveGroupOrder",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.addGroupOrderToCommentS(f);
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"LegacyTruncated",
                                  [](auto& t, auto& f) {
                                      t.sign(f, "a", true);
                                      t.replaceLine(signatureFileOf(f), 2, "RWQnXiFM");
                                  },
                                  SignatureStatus::kMalformed, ""},
                    SignatureCase{"WrongKeyId",
                                  [](auto& t, auto& f) {
                                      t.sign(f, "a", true);
                                      t.editSignature(f, 2, [](std::vector<uint8_t>& bytes) {
                                          bytes[kKeyIdAt] ^= 1;
                                      });
                                  },
                                  SignatureStatus::kUnknownKey, nullptr},
                    SignatureCase{"FileChangedAfterSigning",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.change(f, 0, 'B');
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"LegacyFileChangedAfterSigning",
                                  [](auto& t, auto& f) {
                                      t.sign(f, "a", true);
                                      t.change(f, 3, 'X');
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"TrustedCommentChanged",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.replaceLine(signatureFileOf(f), 3,
                                                    "trusted comment: Vantrel 9.99");
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"SignedByAnotherKey", [](auto& t, auto& f) { t.sign(f, "b"); },
                                  SignatureStatus::kUnknownKey, "b"},
                    SignatureCase{"SignatureCutShort",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.replaceLine(signatureFileOf(f), 4, "AAAA");
                                  },
                                  SignatureStatus::kMalformed, ""},
                    SignatureCase{"NoTrustedCommentLine",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.replaceLine(signatureFileOf(f), 3, "comment: Vantrel 1.30");
                                  },
                                  SignatureStatus::kMalformed, ""},
                    SignatureCase{"NotBase64",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.replaceLine(signatureFileOf(f), 2, std::string(100, '*'));
                                  },
                                  SignatureStatus::kMalformed, ""}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

// The neutral element as a key, R the same and S = 0: [S]B - [k]A = R for every message, unless
// the verifier refuses points of small order.
TEST_F(Minisign, AKeyOfSmallOrderVerifiesNothing) {
    const std::string file = firmware("x.fw");
    std::vector<uint8_t> neutral(32, 0);
    neutral[0] = 1;
    const KeyId id = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> keyBytes = {'E', 'd'};
    keyBytes.insert(keyBytes.end(), id.begin(), id.end());
    keyBytes.insert(keyBytes.end(), neutral.begin(), neutral.end());
    const std::string keyFile =
        dir.write("small.pub", "untrusted comment: x\n" + encodeBase64(keyBytes) + "\n");
    std::vector<uint8_t> signature = {'E', 'd'};
    signature.insert(signature.end(), id.begin(), id.end());
    signature.insert(signature.end(), neutral.begin(), neutral.end());
    signature.resize(signature.size() + 32, 0);
    std::vector<uint8_t> commentSignature(neutral);
    commentSignature.resize(64, 0);
    dir.write("x.fw.minisig", "untrusted comment: x\n" + encodeBase64(signature) +
                                  "\ntrusted comment: any\n" + encodeBase64(commentSignature) +
                                  "\n");
    const SignatureVerdict verdict =
        checkFileSignature(file, readFile(file), {{readPublicKeyFile(keyFile)}, false});
    EXPECT_EQ(verdict.status, SignatureStatus::kNoMatch);
    EXPECT_NE(minisign({"-V", "-p", keyFile, "-m", file}), 0);
}

TEST_F(Minisign, AFileWithoutSignatureIsMissingOneOnlyWhenAKeyIsTrusted) {
    const std::string file = firmware("x.fw");
    const SignatureVerdict missing = verdictOn(file);
    EXPECT_EQ(missing.status, SignatureStatus::kMissing);
    EXPECT_EQ(signatureRefusal(missing), "\"" + file + "\": no signature: \"" + file +
                                             ".minisig\" not found (a signature by a trusted key "
                                             "is required)");
    EXPECT_EQ(checkFileSignature(file, readFile(file), {}).status, SignatureStatus::kNotSigned);
    EXPECT_EQ(checkFileSignature(file, readFile(file), {{}, true}).status,
              SignatureStatus::kNoTrustedKey);
}

TEST_F(Minisign, ASignatureFileThatIsNoSmallRegularFileIsMalformed) {
    const std::string file = firmware("x.fw");
    std::filesystem::create_directory(signatureFileOf(file));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
    std::filesystem::remove(signatureFileOf(file));
    dir.write("x.fw.minisig", std::string(kMaxSignatureFileSize + 1, 'A'));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
}

TEST_F(Minisign, PublicKeysAreReadAsMinisignWritesThem) {
    const PublicKey key = trusted();
    const std::string text = readFile(Minisign::key("a", ".pub"));
    EXPECT_NE(text.find("minisign public key " + keyIdText(key.id) + "\n"), text.npos) << text;
    // An id whose first digits are zeros is written without them, as minisign does.
    EXPECT_EQ(keyIdText({0x33, 0x32, 0xCC, 0x6E, 0x7E, 0xE1, 0x70, 0x0D}), "D70E17E6ECC3233");
    // A copy that went through Windows has CR LF line ends.
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parsePublicKey(crlf, "k").key, key.key);
}

TEST_F(Minisign, TheKeyFolderHoldsPubFilesAndRefusesABadOne) {
    std::filesystem::copy_file(key("b", ".pub"), dir / "b.pub");
    std::filesystem::copy_file(key("a", ".pub"), dir / "a.pub");
    dir.write("README", "not a key");
    const auto folder = readPublicKeyFolder(dir.root().string());
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(keyIdText(folder[0].id), keyIdOf("a"));
    EXPECT_EQ(keyIdText(folder[1].id), keyIdOf("b"));
    dir.write("c.pub", "untrusted comment: x\nRWQ=\n");
    EXPECT_THROW(readPublicKeyFolder(dir.root().string()), SignatureFormatError);
    EXPECT_TRUE(readPublicKeyFolder(dir.path("none")).empty());
}

TEST_F(Minisign, ASignedFileLoadsFromTheBytesThatWereVerified) {
    const std::string file = dir.write("x.fw", readFile(std::string(VANTREL_IMAGE_FILE)));
    const SignaturePolicy policy{{trusted()}, false};
    EXPECT_THROW(loadCheckedFirmware(file, policy), FirmwareFileError) << "no signature yet";
    sign(file);
    SharedFirmware loaded;
    ASSERT_NO_THROW(loaded = loadCheckedFirmware(file, policy));
    EXPECT_TRUE(loaded->signature.good());
    EXPECT_EQ(signatureReportLine(loaded->signature), "Firmware file \"" + file +
                                                          "\": signed by key " + keyIdOf("a") +
                                                          ": \"Vantrel 1.30 for platform F5335\"");
    EXPECT_EQ(loaded->hash, contentHash(readFile(file)));
    ASSERT_NO_THROW(loaded = loadCheckedFirmware(file, {}));
    EXPECT_EQ(signatureReportLine(loaded->signature),
              "Firmware file \"" + file + "\": signature present, not checked: no trusted key");
    std::filesystem::remove(signatureFileOf(file));
    ASSERT_NO_THROW(loaded = loadCheckedFirmware(file, {}));
    EXPECT_EQ(signatureReportLine(loaded->signature), "Firmware file \"" + file + "\": not signed");
}

// Key files that are not in the format.
struct KeyCase {
    const char* name;
    const char* text;
    const char* reason;
};

class MalformedKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(MalformedKeys, AreRefusedWithTheirReason) {
    try {
        parsePublicKey(GetParam().text, "k.pub");
        FAIL() << "accepted";
    } catch (const SignatureFormatError& e) {
        EXPECT_EQ(e.what(),
                  std::string("the public key \"k.pub\" is malformed: ") + GetParam().reason);
    }
}

// "RWQ" + 53 more characters is 42 bytes with the algorithm "Ed".
const std::string kKeyLine = "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB";

INSTANTIATE_TEST_SUITE_P(
    Readers, MalformedKeys,
    testing::Values(
        KeyCase{"Empty", "", "a public key file has 2 lines, this one 0"},
        KeyCase{"NoComment", "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n",
                "a public key file has 2 lines, this one 1"},
        KeyCase{"WrongComment",
                "comment: x\nRWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n",
                "line 1: \"untrusted comment:\" expected"},
        KeyCase{"ShortKey", "untrusted comment: x\nRWQnXiFM\n",
                "line 2: 42 bytes expected, found 6"},
        KeyCase{"OtherAlgorithm",
                "untrusted comment: x\nRUQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n",
                "line 2: not an Ed25519 key"},
        KeyCase{"SpaceInBase64",
                "untrusted comment: x\nRWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3Sucao hB\n",
                "line 2: not base64"},
        KeyCase{
            "TextAfterTheKey",
            "untrusted comment: x\nRWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\nx\n",
            "a public key file has 2 lines, this one 3"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct Base64Case {
    const char* text;
    std::optional<std::string> bytes;
};

class Base64 : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64, DecodesOnlyCanonicalText) {
    const auto bytes = decodeBase64(GetParam().text);
    ASSERT_EQ(bytes.has_value(), GetParam().bytes.has_value());
    if (bytes) {
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *GetParam().bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Base64,
    testing::Values(Base64Case{"", ""}, Base64Case{"Zg==", "f"}, Base64Case{"Zm8=", "fo"},
                    Base64Case{"Zm9v", "foo"}, Base64Case{"+/+/", "\xfb\xff\xbf"},
                    Base64Case{"Zh==", std::nullopt},  // bits beyond the byte
                    Base64Case{"Zm9=", std::nullopt}, Base64Case{"Zg=", std::nullopt},
                    Base64Case{"Zg===", std::nullopt}, Base64Case{"=Zg=", std::nullopt},
                    Base64Case{"Z=g=", std::nullopt}, Base64Case{"Zm9v\n", std::nullopt},
                    Base64Case{"Zm-v", std::nullopt}));

}  // namespace
}  // namespace vantrel
