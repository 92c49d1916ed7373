// Signatures and public keys as minisign writes them: the files are made at test time by the
// real minisign (keys without a password, signatures in its default prehashed form and in the
// legacy form), and our verdicts are held against minisign -V's on the same files.
#include "firmware/signature.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "firmware/firmware_check.hpp"
#include "firmware/trusted_keys.hpp"
#include "support/forged_signature.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::encodeBase64;
using testing_support::forgedSignatureFile;
using testing_support::Process;
using testing_support::readFile;

// Everything minisign does here runs through this one path. The fixtures built on Minisign look
// for the file twice: the suite set-up makes no keys without it, and SetUp then skips the case.
// MalformedKeys and Base64 don't derive from Minisign, so they run on a machine that lacks the
// program.
const char* const kMinisign = "/usr/bin/minisign";

// Two key pairs, "a" (trusted) and "b" (not), made once for every case.
class Minisign : public testing::Test {
  protected:
    // Shared by the suites built on this fixture, which run one after another: each makes its own
    // pairs in SetUpTestSuite and drops them in TearDownTestSuite. It stays null when minisign is
    // absent, so key() and minisign() may be called only where SetUp has not skipped.
    static inline std::unique_ptr<test::TempDir> keys;

    // A missing program is no failure here: the function returns with keys still null and leaves
    // it to SetUp to skip the cases.
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kMinisign)) return;
        keys = std::make_unique<test::TempDir>();
        for (const char* name : {"a", "b"}) {
            // -W makes a key without a password. Without it minisign would ask for one, and there
            // is nobody to answer.
            ASSERT_EQ(minisign({"-G", "-W", "-p", key(name, ".pub"), "-s", key(name, ".key")}), 0);
        }
    }
    // GoogleTest calls this once after the suite's last case, so the key files outlive every case
    // that signs or verifies with them.
    static void TearDownTestSuite() { keys.reset(); }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no body reaches the null keys.
        if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
    }

    static std::string key(const std::string& name, const std::string& suffix) {
        return keys->path(name + suffix);
    }
    // Returns minisign's exit status, 0 for success. The arguments are taken by value, so putting
    // the program's path in front changes nothing for the caller. The output is fetched only after
    // wait(), when the program has ended.
    static int minisign(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), kMinisign);
        Process process(args, keys->root(), "minisign");
        const int status = process.wait();
        if (out) *out = process.out();
        return status;
    }

    // GoogleTest builds a new fixture for each case, so each has a folder of its own and may
    // change or remove its files freely. The keys live in another folder and must not be changed
    // by a case.
    test::TempDir dir;

    // The default content is 8 bytes long. Cases that change a byte by its offset count on it:
    // offset 0 is the 'b', offset 3 the 'c'.
    std::string firmware(const std::string& name, const std::string& bytes = "blocks\r\n") {
        return dir.write(name, bytes);
    }
    // No output name is passed, so minisign writes its default, the file's name with .minisig
    // added, which is where signatureFileOf and our check look. The default comment is repeated in
    // appendToComment, forge and the expected verdicts, so they must be changed together.
    void sign(const std::string& file, const std::string& by = "a", bool legacy = false,
              const std::string& comment = "Vantrel 1.30 for platform F5335") {
        std::vector<std::string> args = {"-S", "-s", key(by, ".key"), "-m", file, "-t", comment};
        // Position 1 is just after -S, which gives "-S -l -s ...": the legacy form signs the
        // file's bytes themselves, the default form a hash of them.
        if (legacy) args.insert(args.begin() + 1, "-l");
        ASSERT_EQ(minisign(args), 0);
    }
    static PublicKey trusted() { return readPublicKeyFile(key("a", ".pub")).value(); }
    static std::string keyIdOf(const std::string& name) {
        return keyIdText(readPublicKeyFile(key(name, ".pub"))->id);
    }
    // The check gets both the path, which leads to the signature file, and the bytes to verify.
    // Only key "a" is trusted, so a signature by "b" must end as kUnknownKey.
    SignatureVerdict verdictOn(const std::string& file) {
        return checkFileSignature(file, readFile(file), {{trusted()}, false});
    }
};

// One way to make a firmware file and its signature, and the verdict it must get.
struct SignatureCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    // Called with a fresh, still unsigned firmware file. It may sign, forge or change that file
    // and its signature in any order before the verdict is taken.
    std::function<void(class SignatureCases&, const std::string& file)> make;
    SignatureStatus status;
    const char* keyOf;  // whose key id the verdict names: "a", "b", none (""), or any (nullptr)
};

// The group order L of Ed25519, little-endian: S + L signs the same as S to a lax verifier.
constexpr std::array<uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Offsets in the signature line's bytes, algorithm (2), key id (8), R (32), S (32), and in the
// trusted comment's, R (32), S (32).
constexpr size_t kKeyIdAt = 2;
constexpr size_t kCommentSAt = 32;

// The case lambdas are not members, so they reach only what is public here: sign is protected in
// the base and is made public by the using line. The helpers take full paths but write by file
// name alone, because dir.write puts the name into the case's own folder.
class SignatureCases : public Minisign, public testing::WithParamInterface<SignatureCase> {
  public:
    using Minisign::sign;
    // An existing signature is left as it is, so a change after signing breaks the match. An
    // offset past the end throws instead of making the file longer.
    void change(const std::string& file, size_t at, char to) {
        std::string bytes = readFile(file);
        bytes.at(at) = to;
        dir.write(std::filesystem::path(file).filename().string(), bytes);
    }
    // Lines count from 1, and a number past the last line replaces nothing. Each line is written
    // back with an LF, so a last line without one gains it; a CR before the LF is kept as part of
    // its line.
    void replaceLine(const std::string& file, int number, const std::string& line) {
        std::istringstream in(readFile(file));
        std::string text, each;
        for (int i = 1; std::getline(in, each); ++i) text += (i == number ? line : each) + "\n";
        dir.write(std::filesystem::path(file).filename().string(), text);
    }
    // The signature file's text changed by `edit`.
    void rewriteSignature(const std::string& file,
                          const std::function<std::string(std::string)>& edit) {
        dir.write(std::filesystem::path(signatureFileOf(file)).filename().string(),
                  edit(readFile(signatureFileOf(file))));
    }
    // The trusted comment's line with `tail` after the comment.
    void appendToComment(const std::string& file, const std::string& tail) {
        replaceLine(signatureFileOf(file), 3,
                    "trusted comment: Vantrel 1.30 for platform F5335" + tail);
    }
    // The file made `size` bytes long, of bytes that differ from one position to the next.
    void fill(const std::string& file, size_t size) {
        std::string bytes(size, '\0');
        // The size is the seed, and the standard fixes this generator's sequence, so a given size
        // yields the same bytes on every run and a failure can be repeated.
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
        // After the loop `line` holds line `number`: each pass overwrites the one before.
        for (int i = 0; i < number; ++i) std::getline(in, line);
        // value() needs a line that decodes, so this must come before any step that spoils the
        // line's base64.
        auto bytes = decodeBase64(line).value();
        edit(bytes);
        replaceLine(signatureFileOf(file), number, encodeBase64(bytes));
    }
    // What anyone can write without a key: the maker's key id and random signature bytes.
    void forge(const std::string& file, bool legacy) {
        dir.write(std::filesystem::path(signatureFileOf(file)).filename().string(),
                  forgedSignatureFile(trusted().id, legacy, "Vantrel 1.30 for platform F5335"));
    }
    // S + L in place of S in the trusted comment's signature, whose message (the file's signature
    // and the comment) stays as it was: the same point, a number at or above the group order.
    void addGroupOrderToCommentS(const std::string& file) {
        editSignature(file, 4, [](std::vector<uint8_t>& bytes) {
            unsigned carry = 0;
            for (size_t i = 0; i < kGroupOrder.size(); ++i) {
                // Adds byte by byte from the lowest. With 0x20 as the first byte of S, 0x20 + 0xed
                // = 0x10d: 0x0d is stored and 1 carried on. A signer's S is below L, so the top
                // byte comes to at most 0x10 + 0x10 + 1 = 0x21 and the sum still fits in 32 bytes.
                carry += bytes[kCommentSAt + i] + kGroupOrder[i];
                bytes[kCommentSAt + i] = static_cast<uint8_t>(carry);
                carry >>= 8;
            }
        });
    }
};

// The order matters: the case prepares the files, then both programs judge them unchanged.
// minisign's exit status says only accept or refuse, so the exact status and key id are held
// against the table, and acceptance against minisign.
TEST_P(SignatureCases, HaveTheVerdictMinisignGives) {
    const std::string file = firmware("x.fw");
    GetParam().make(*this, file);
    const SignatureVerdict verdict = verdictOn(file);
    EXPECT_EQ(verdict.status, GetParam().status) << signatureRefusal(verdict) << verdict.detail;
    // A null keyOf skips this check, while an empty one demands that the verdict names no key at
    // all.
    if (const char* keyOf = GetParam().keyOf) {
        EXPECT_EQ(verdict.keyId, *keyOf ? keyIdOf(keyOf) : "");
    }
    // minisign, given the trusted key, accepts exactly what we accept, with the same comment.
    std::string out;
    // -x names the signature file outright, so minisign surely reads the one that our check reads.
    const int status =
        minisign({"-V", "-p", key("a", ".pub"), "-m", file, "-x", signatureFileOf(file)}, &out);
    EXPECT_EQ(status == 0, verdict.good()) << out;
    if (verdict.good()) {
        // The LF at the end makes the match cover the whole comment: had our reader cut it short,
        // the text before minisign's line end would differ.
        EXPECT_NE(out.find("Trusted comment: " + verdict.trustedComment + "\n"), out.npos) << out;
        // Accepted cases must therefore be signed with sign's default comment.
        EXPECT_EQ(verdict.trustedComment, "Vantrel 1.30 for platform F5335");
    }
}

// The table follows a pattern worth keeping: a malformed signature names no key (""), while
// kNoMatch names "a", because the key was found by its id and only the verification failed. An
// unknown key is named by the id in the signature.
INSTANTIATE_TEST_SUITE_P(
    Minisign, SignatureCases,
    testing::Values(SignatureCase{"Prehashed", [](auto& t, auto& f) { t.sign(f); },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"Legacy", [](auto& t, auto& f) { t.sign(f, "a", true); },
                                  SignatureStatus::kGood, "a"},
                    // Above 64 KiB, and the largest file a memory map allows.
                    SignatureCase{"Prehashed70KB",
                                  [](auto& t, auto& f) {
                                      // Filled before signing, since the signature covers the
                                      // content. 70,777 bytes is past 65,536, so a reader that
                                      // stops at 64 KiB would fail the case.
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
                                      // The very last byte of 490,000: only a check that covers
                                      // the file to its end can notice it.
                                      t.change(f, 489'999, 'X');
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"ForgedLegacy70KB",
                                  [](auto& t, auto& f) {
                                      t.fill(f, 70'777);
                                      // No sign call is needed, for forge writes the whole
                                      // signature file. It carries the trusted key's id, so the
                                      // lookup succeeds and the verification itself has to refuse.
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
                                      // Decodes to 6 bytes, where a signature line has 2 + 8 + 32
                                      // + 32 = 74. The first two are the right algorithm, so it is
                                      // the length that refuses it.
                                      t.replaceLine(signatureFileOf(f), 2, "RWQnXiFM");
                                  },
                                  SignatureStatus::kMalformed, ""},
                    SignatureCase{"WrongKeyId",
                                  [](auto& t, auto& f) {
                                      t.sign(f, "a", true);
                                      t.editSignature(f, 2, [](std::vector<uint8_t>& bytes) {
                                          // One flipped bit gives an id that is not the trusted
                                          // key's. It belongs to neither pair, so the case leaves
                                          // the verdict's key id open with nullptr.
                                          bytes[kKeyIdAt] ^= 1;
                                      });
                                  },
                                  SignatureStatus::kUnknownKey, nullptr},
                    // Read as leniently as minisign reads them, and as strictly.
                    SignatureCase{"CrLf",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      t.rewriteSignature(f, [](std::string text) {
                                          std::string crlf;
                                          // Each LF becomes CR LF and other characters are copied.
                                          // The CR must not end up in the comment, or the
                                          // comparison with the signed text would fail.
                                          for (const char c : text)
                                              crlf += c == '\n' ? "\r\n" : std::string(1, c);
                                          return crlf;
                                      });
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"LinesAfterTheFourth",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // The text already ends with an LF, so this adds an empty
                                      // fifth line and a sixth with the note.
                                      t.rewriteSignature(
                                          f, [](std::string text) { return text + "\nnote\n"; });
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"ByteOrderMark",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // A signature file with this mark is refused, though a key
                                      // file with the same mark is accepted (see KeyForms): the
                                      // two readers differ here just as minisign's do.
                                      t.rewriteSignature(f, [](std::string text) {
                                          return "\xEF\xBB\xBF" + text;
                                      });
                                  },
                                  SignatureStatus::kMalformed, ""},
                    // What follows a CR was not signed: minisign and we show the comment before it.
                    SignatureCase{"TextAfterACrInTheComment",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // The case passes only if the verdict's comment stops at the
                                      // CR; showing the tail would present unsigned text as
                                      // signed.
                                      t.appendToComment(f, "\rVantrel 9.99 official");
                                  },
                                  SignatureStatus::kGood, "a"},
                    SignatureCase{"NulInTheComment",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // The length is given because a plain C string would end at
                                      // the NUL and add nothing.
                                      t.appendToComment(f, std::string("\0x", 2));
                                  },
                                  SignatureStatus::kMalformed, ""},
                    // minisign's line holds 8,190 bytes and its LF.
                    SignatureCase{"CommentAsLongAsMinisignReads",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // 17 is the length of "trusted comment: " and 31 that of the
                                      // default comment, so 8,142 more bytes make a line of
                                      // exactly 8,190. It can still be read, but the comment is no
                                      // longer the signed one, hence kNoMatch and not kMalformed.
                                      t.appendToComment(f, std::string(8190 - 17 - 31, 'x'));
                                  },
                                  SignatureStatus::kNoMatch, "a"},
                    SignatureCase{"CommentTooLong",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // One byte more, 8,191 in all, and the line is refused
                                      // before anything is verified.
                                      t.appendToComment(f, std::string(8191 - 17 - 31, 'x'));
                                  },
                                  SignatureStatus::kMalformed, ""},
                    SignatureCase{"FileChangedAfterSigning",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // Turns "blocks" into "Blocks".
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
                                      // Four characters decode to 3 bytes of the 64 expected.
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
                                      // 74 bytes take 100 base64 characters, so this line has the
                                      // length of a real one and is refused for its characters
                                      // alone.
                                      t.replaceLine(signatureFileOf(f), 2, std::string(100, '*'));
                                  },
                                  SignatureStatus::kMalformed, ""}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

// The neutral element as a key, R the same and S = 0: [S]B - [k]A = R for every message, unless
// the verifier refuses points of small order.
TEST_F(Minisign, AKeyOfSmallOrderVerifiesNothing) {
    const std::string file = firmware("x.fw");
    std::vector<uint8_t> neutral(32, 0);
    // A point is encoded as its y coordinate, little-endian. The neutral element has y = 1, hence
    // a 1 followed by 31 zeros.
    neutral[0] = 1;
    const KeyId id = {1, 2, 3, 4, 5, 6, 7, 8};
    // A key line is algorithm (2), id (8) and point (32): 42 bytes.
    std::vector<uint8_t> keyBytes = {'E', 'd'};
    keyBytes.insert(keyBytes.end(), id.begin(), id.end());
    keyBytes.insert(keyBytes.end(), neutral.begin(), neutral.end());
    const std::string keyFile =
        dir.write("small.pub", "untrusted comment: x\n" + encodeBase64(keyBytes) + "\n");
    // "Ed" is the legacy form, so the file's bytes are the message with no hash before it. The id
    // repeats the key's, otherwise the lookup would refuse before any verification.
    std::vector<uint8_t> signature = {'E', 'd'};
    signature.insert(signature.end(), id.begin(), id.end());
    signature.insert(signature.end(), neutral.begin(), neutral.end());
    // The 32 zeros appended are S = 0, which completes the 74 bytes.
    signature.resize(signature.size() + 32, 0);
    std::vector<uint8_t> commentSignature(neutral);
    commentSignature.resize(64, 0);
    // Both signatures are built alike, so neither the file's nor the comment's would stop a
    // verifier that lets such points through.
    dir.write("x.fw.minisig", "untrusted comment: x\n" + encodeBase64(signature) +
                                  "\ntrusted comment: any\n" + encodeBase64(commentSignature) +
                                  "\n");
    // The key is put on the trusted list on purpose, so that kNoMatch can come only from the
    // verification.
    const SignatureVerdict verdict =
        checkFileSignature(file, readFile(file), {{readPublicKeyFile(keyFile).value()}, false});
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
    // An empty policy accepts an unsigned file. With the flag set and no key listed, the next
    // check expects a refusal that names the lack of a key, not the lack of a signature.
    EXPECT_EQ(checkFileSignature(file, readFile(file), {}).status, SignatureStatus::kNotSigned);
    EXPECT_EQ(checkFileSignature(file, readFile(file), {{}, true}).status,
              SignatureStatus::kNoTrustedKey);
}

TEST_F(Minisign, ASignatureFileThatIsNoSmallRegularFileIsMalformed) {
    const std::string file = firmware("x.fw");
    // Something exists under the signature's name but it is no file: this must count as malformed,
    // not as missing. The directory is removed below so that a file can take its name.
    std::filesystem::create_directory(signatureFileOf(file));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
    std::filesystem::remove(signatureFileOf(file));
    // One byte over the limit.
    dir.write("x.fw.minisig", std::string(kMaxSignatureFileSize + 1, 'A'));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
}

TEST_F(Minisign, PublicKeysAreReadAsMinisignWritesThem) {
    const PublicKey key = trusted();
    // The local variable hides the helper of the same name, hence the qualified call.
    const std::string text = readFile(Minisign::key("a", ".pub"));
    EXPECT_NE(text.find("minisign public key " + keyIdText(key.id) + "\n"), text.npos) << text;
    // An id whose first digits are zeros is written without them, as minisign does.
    EXPECT_EQ(keyIdText({0x33, 0x32, 0xCC, 0x6E, 0x7E, 0xE1, 0x70, 0x0D}), "D70E17E6ECC3233");
    // A copy that went through Windows has CR LF line ends.
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parsePublicKey(crlf, "k")->key, key.key);
}

TEST_F(Minisign, TheKeyFolderHoldsPubFilesAndRefusesABadOne) {
    std::filesystem::copy_file(key("b", ".pub"), dir / "b.pub");
    // Copied second but expected first in the list: the result is ordered by name, not by when the
    // files were made.
    std::filesystem::copy_file(key("a", ".pub"), dir / "A.PUB");  // as a FAT stick names it
    // Neither the README, whose text is no key, nor the directory below, whose name contains
    // ".pub", may stop the reading or appear in the list.
    dir.write("README", "not a key");
    std::filesystem::create_directory(dir / "old.pub.d");
    const auto folder = readPublicKeyFolder(dir.root().string()).value();
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(keyIdText(folder[0].id), keyIdOf("a"));
    EXPECT_EQ(keyIdText(folder[1].id), keyIdOf("b"));
    // A folder that does not exist means no keys, not an error.
    EXPECT_TRUE(readPublicKeyFolder(dir.path("none")).value().empty());

    const std::string bad = dir.write("c.pub", "untrusted comment: x\nRWQ=\n");
    // One bad .pub file refuses the whole folder, although the two good keys are still there.
    // "RWQ=" is valid base64 but decodes to 2 bytes of the 42.
    EXPECT_EQ(readPublicKeyFolder(dir.root().string()).status().code(), kTrustedKeyRefused);
    std::filesystem::remove(bad);
}

// A key saved under another name would turn the check off without a word: the program stops
// and says what to rename it to.
TEST_F(Minisign, AKeyUnderAnotherNameStopsTheProgram) {
    // Two signs give a misnamed key away. If the name contains ".pub" in either case, the content
    // does not matter, and the new name is cut just after it. Otherwise the text must read as a
    // key, and ".pub" replaces the extension or is added.
    const std::string keyText = readFile(key("a", ".pub"));
    const struct {
        const char* name;
        std::string text;
        const char* renameTo;
    } cases[] = {{"maker.pub.txt", keyText, "maker.pub"},
                 {"Maker.PUB.bak", "anything", "Maker.PUB"},
                 {"maker.txt", "\xEF\xBB\xBF" + keyText, "maker.pub"},
                 {"maker", keyText, "maker.pub"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each name, since one bad file already makes the whole folder fail.
        test::TempDir folder;
        const std::string path = folder.write(c.name, c.text);
        const auto read = readPublicKeyFolder(folder.root().string());
        ASSERT_FALSE(read.ok()) << "accepted";
        EXPECT_EQ(read.status().message(),
                  "the key folder \"" + folder.root().string() + "\" holds \"" + path +
                      "\", which looks like a public key but is not named *.pub: rename it to \"" +
                      c.renameTo + "\"");
    }
}

TEST_F(Minisign, ASignedFileLoadsFromTheBytesThatWereVerified) {
    // A real image, because the file must also load once its signature is accepted. It is copied
    // so that the signature is written beside the copy.
    const std::string file = dir.write("x.fw", readFile(std::string(VANTREL_IMAGE_FILE)));
    const SignaturePolicy policy{{trusted()}, false};
    const CheckedFirmware unsigned_ = loadCheckedFirmware(file, policy);
    // The image itself is sound, so the missing signature alone causes the refusal. The verdict
    // stays available next to the failed file, and both give the same message.
    EXPECT_TRUE(unsigned_.refusedForSignature()) << "no signature yet";
    EXPECT_EQ(unsigned_.signature.status, SignatureStatus::kMissing);
    EXPECT_EQ(unsigned_.file.status().code(), kFirmwareFileRefused);
    EXPECT_EQ(unsigned_.file.status().message(), signatureRefusal(unsigned_.signature));
    sign(file);
    SharedFirmware loaded = loadCheckedFirmware(file, policy).file.value();
    EXPECT_TRUE(loaded->signature.good());
    EXPECT_EQ(signatureReportLine(loaded->signature),
              "Signed firmware \"Vantrel 1.30 for platform F5335\" (key " + keyIdOf("a") +
                  "): firmware file \"" + file + "\"");
    EXPECT_EQ(loaded->hash, contentHash(readFile(file)));
    // The signature is still there, but without a trusted key it is only reported as present. Once
    // it is removed, the same policy reports the file as not signed.
    loaded = loadCheckedFirmware(file, {}).file.value();
    EXPECT_EQ(signatureReportLine(loaded->signature),
              "Firmware file \"" + file + "\": signature present, not checked: no trusted key");
    std::filesystem::remove(signatureFileOf(file));
    loaded = loadCheckedFirmware(file, {}).file.value();
    EXPECT_EQ(signatureReportLine(loaded->signature), "Firmware file \"" + file + "\": not signed");
}

// Key files in the forms that reach users (an editor's byte order mark and CR LF, a note below
// the key): trusted exactly when minisign -V trusts them.
struct KeyForm {
    const char* name;
    // Gets the first two lines of the real key file without their line ends, so each form has to
    // add its own.
    std::function<std::string(const std::string& comment, const std::string& key)> text;
    bool trusted;
};

class KeyForms : public Minisign, public testing::WithParamInterface<KeyForm> {};

TEST_P(KeyForms, AreTrustedAsMinisignTrustsThem) {
    const std::string real = readFile(key("a", ".pub"));
    const size_t end = real.find('\n');
    const std::string comment = real.substr(0, end);
    // The text between the first two LFs. In "c\nk\n" they stand at 1 and 3, so it takes 3 - 1 - 1
    // = 1 character from position 2: "k".
    const std::string keyLine = real.substr(end + 1, real.find('\n', end + 1) - end - 1);
    const std::string keyFile = dir.write("maker.pub", GetParam().text(comment, keyLine));
    const std::string file = firmware("x.fw");
    // The signature is a good one by the real key, so minisign's answer depends on the form of the
    // key file alone.
    sign(file);
    const Result<PublicKey> ours = readPublicKeyFile(keyFile);
    if (ours.ok()) {
        EXPECT_EQ(ours->key, trusted().key);
    } else {
        // A refusal must name the file, so that the user knows which one to mend.
        const std::string& why = ours.status().message();
        EXPECT_NE(why.find(keyFile), std::string::npos) << why;
    }
    EXPECT_EQ(ours.ok(), GetParam().trusted);
    EXPECT_EQ(minisign({"-V", "-p", keyFile, "-m", file}) == 0, GetParam().trusted);
}

using Parts = const std::string&;
INSTANTIATE_TEST_SUITE_P(
    Minisign, KeyForms,
    testing::Values(
        KeyForm{"AsWritten", [](Parts c, Parts k) { return c + "\n" + k + "\n"; }, true},
        KeyForm{"ByteOrderMark",
                [](Parts c, Parts k) { return "\xEF\xBB\xBF" + c + "\n" + k + "\n"; }, true},
        KeyForm{"CrLf", [](Parts c, Parts k) { return c + "\r\n" + k + "\r\n"; }, true},
        KeyForm{"BlankLineAfter", [](Parts c, Parts k) { return c + "\n" + k + "\n\n"; }, true},
        KeyForm{"NoteAfter", [](Parts c, Parts k) { return c + "\n" + k + "\nmaker, 2027\n"; },
                true},
        KeyForm{"NoLastLineEnd", [](Parts c, Parts k) { return c + "\n" + k; }, true},
        KeyForm{"AnyFirstLine", [](Parts, Parts k) { return "maker's key\n" + k + "\n"; }, true},
        KeyForm{"OnlyTheKey", [](Parts, Parts k) { return k + "\n"; }, false},
        KeyForm{"BlankLineBefore", [](Parts c, Parts k) { return c + "\n\n" + k + "\n"; }, false},
        KeyForm{"SpaceAfterTheKey", [](Parts c, Parts k) { return c + "\n" + k + " \n"; }, false},
        KeyForm{"KeyCutShort",
                [](Parts c, Parts k) { return c + "\n" + k.substr(0, k.size() - 4) + "\n"; },
                false},
        // minisign's buffer holds 1,022 bytes and the LF; the rest of a longer line is its key.
        KeyForm{"CommentAsLongAsMinisignReads",
                [](Parts, Parts k) { return std::string(1022, 'x') + "\n" + k + "\n"; }, true},
        KeyForm{"CommentTooLong",
                [](Parts, Parts k) { return std::string(1023, 'x') + "\n" + k + "\n"; }, false}),
    [](const testing::TestParamInfo<KeyForm>& info) { return std::string(info.param.name); });

// Key files that are not in the format.
struct KeyCase {
    const char* name;
    const char* text;
    const char* reason;
};

// Parses text directly, with no fixture files and no minisign.
class MalformedKeys : public testing::TestWithParam<KeyCase> {};

// The whole message is compared, so a change of its wording must be made here too.
TEST_P(MalformedKeys, AreRefusedWithTheirReason) {
    const Result<PublicKey> key = parsePublicKey(GetParam().text, "k.pub");
    ASSERT_FALSE(key.ok()) << "accepted";
    EXPECT_EQ(key.status().message(),
              std::string("the public key \"k.pub\" is malformed: ") + GetParam().reason);
}

// The reasons come in the order of the checks: number of lines, base64, length, algorithm. "RWQ"
// at the start decodes to "Ed"; OtherAlgorithm's "RUQ" gives "ED", with the length still right.
INSTANTIATE_TEST_SUITE_P(
    Readers, MalformedKeys,
    testing::Values(
        KeyCase{"Empty", "", "a public key file has 2 lines, this one 0"},
        KeyCase{"NoComment", "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n",
                "a public key file has 2 lines, this one 1"},
        KeyCase{"ShortKey", "untrusted comment: x\nRWQnXiFM\n",
                "line 2: 42 bytes expected, found 6"},
        KeyCase{"OtherAlgorithm",
                "untrusted comment: x\nRUQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB\n",
                "line 2: not an Ed25519 key"},
        KeyCase{"SpaceInBase64",
                "untrusted comment: x\nRWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3Sucao hB\n",
                "line 2: not base64"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct Base64Case {
    const char* text;
    // nullopt means that the text must be refused, which differs from the empty string, the valid
    // result of empty text.
    std::optional<std::string> bytes;
};

class Base64 : public testing::TestWithParam<Base64Case> {};

// Canonical means one spelling for each byte string, so a key or signature line cannot be
// rewritten and still decode to the same bytes.
TEST_P(Base64, DecodesOnlyCanonicalText) {
    const auto bytes = decodeBase64(GetParam().text);
    ASSERT_EQ(bytes.has_value(), GetParam().bytes.has_value());
    if (bytes) {
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *GetParam().bytes);
    }
}

// "Zg==" is 'f' with 4 spare bits at zero; "Zh==" has the same 8 bits but a spare bit set, so it
// is refused. "Zm9=" fails likewise beside "Zm8=". Padding that is short, long or misplaced, a
// line end, and the '-' of the URL alphabet are refused too.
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
