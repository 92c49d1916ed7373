// Signatures and public keys as minisign writes them: the files are made at test time by the
// real minisign (keys without a password, signatures in its default prehashed form and in the
// legacy form), and our verdicts are held against minisign -V's on the same files.
#include "firmware/signature.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "firmware/firmware_check.hpp"
#include "firmware/trusted_keys.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::Process;
using testing_support::readFile;

// Both the check for an installed minisign and each run of it use this path. Without the program
// the suite makes no keys and its cases are skipped instead of failing.
const char* const kMinisign = "/usr/bin/minisign";

// Two key pairs, "a" (trusted) and "b" (not), made once for every case.
class Minisign : public testing::Test {
  protected:
    // Static, so that one pair of keys serves a whole suite. SignatureCases inherits the suite
    // set-up and tear-down and is a suite of its own, so it gets fresh pairs. The pointer is null
    // before set-up, after tear-down and when minisign is absent.
    static inline std::unique_ptr<test::TempDir> keys;

    // Makes a.pub, a.key, b.pub and b.key by running minisign -G; -W leaves out the password,
    // which a test could not type. The folder must exist before the loop, as key() and minisign()
    // both dereference it.
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kMinisign)) return;
        keys = std::make_unique<test::TempDir>();
        for (const char* name : {"a", "b"}) {
            ASSERT_EQ(minisign({"-G", "-W", "-p", key(name, ".pub"), "-s", key(name, ".key")}), 0);
        }
    }
    static void TearDownTestSuite() { keys.reset(); }
    // Skipping here keeps the test body from running. That matters because keys is still null
    // without minisign, and key() would dereference it.
    void SetUp() override {
        if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
    }

    // Joins the pair's name and the ending to a path in the shared key folder, so "a" and ".pub"
    // give its a.pub. Needs the keys that SetUpTestSuite made.
    static std::string key(const std::string& name, const std::string& suffix) {
        return keys->path(name + suffix);
    }
    // Puts the program in front of the arguments, which are a copy, so the caller's list stays as
    // it was. The output is fetched after wait() has returned, when minisign has finished writing,
    // and the exit status is the result: 0 means that it signed or accepted.
    static int minisign(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), kMinisign);
        Process process(args, keys->root(), "minisign");
        const int status = process.wait();
        if (out) *out = process.out();
        return status;
    }

    // A folder per case, unlike the shared keys: a changed file or signature cannot reach the next
    // case.
    test::TempDir dir;

    // The default bytes matter to the cases that change one of them: offset 0 holds 'b' and offset
    // 3 holds 'c', so writing 'B' or 'X' there does alter the file.
    std::string firmware(const std::string& name, const std::string& bytes = "blocks\r\n") {
        return dir.write(name, bytes);
    }
    // No signature path is given, so minisign writes to the file's name with ".minisig" added,
    // where the code under test looks for it. A failed assertion here returns from this helper
    // alone; the calling case goes on and then fails at its verdict too.
    void sign(const std::string& file, const std::string& by = "a", bool legacy = false,
              const std::string& comment = "Vantrel 1.30 for platform F5335") {
        std::vector<std::string> args = {"-S", "-s", key(by, ".key"), "-m", file, "-t", comment};
        // Inserted right behind -S, so the options that take a value keep their value next to
        // them.
        if (legacy) args.insert(args.begin() + 1, "-l");
        ASSERT_EQ(minisign(args), 0);
    }
    static PublicKey trusted() { return readPublicKeyFile(key("a", ".pub")); }
    static std::string keyIdOf(const std::string& name) {
        return keyIdText(readPublicKeyFile(key(name, ".pub")).id);
    }
    // The bytes are passed beside the path: the path leads to the signature, the bytes are what it
    // is held against. Key "a" is the one trusted key, so a signature by "b" must come out as
    // unknown.
    SignatureVerdict verdictOn(const std::string& file) {
        return checkFileSignature(file, readFile(file), {{trusted()}, false});
    }
};

// One way to make a firmware file and its signature, and the verdict it must get.
struct SignatureCase {
    const char* name;
    // Writing "class" here declares the fixture, which is defined further down and itself takes
    // SignatureCase as its parameter type.
    std::function<void(class SignatureCases&, const std::string& file)> make;
    SignatureStatus status;
    // Must be "" and not null when no key is named, because the test reads its first character to
    // decide.
    const char* keyOf;  // whose key id the verdict names: "a", "b" or none
};

// Adds the ways to spoil a signed file. They and sign() are public because the cases' lambdas call
// them from outside the class; in Minisign sign() is protected.
class SignatureCases : public Minisign, public testing::WithParamInterface<SignatureCase> {
  public:
    using Minisign::sign;
    // Overwrites one byte and leaves the signature file alone, so the two no longer belong
    // together. An offset past the end throws from at(). The file is written back by its bare
    // name, since dir.write() places it in the case's folder again.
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
};

// Each case is judged twice, first by our check and then by minisign -V on the same files. A case
// whose expected status is wrong therefore fails even if our code agrees with it.
TEST_P(SignatureCases, HaveTheVerdictMinisignGives) {
    const std::string file = firmware("x.fw");
    GetParam().make(*this, file);
    const SignatureVerdict verdict = verdictOn(file);
    EXPECT_EQ(verdict.status, GetParam().status) << signatureRefusal(verdict) << verdict.detail;
    EXPECT_EQ(verdict.keyId, *GetParam().keyOf ? keyIdOf(GetParam().keyOf) : "");
    // minisign, given the trusted key, accepts exactly what we accept, with the same comment.
    std::string out;
    const int status =
        minisign({"-V", "-p", key("a", ".pub"), "-m", file, "-x", signatureFileOf(file)}, &out);
    // Compared for refusals as well, so accepting something that minisign rejects fails just like
    // rejecting something that it accepts.
    EXPECT_EQ(status == 0, verdict.good()) << out;
    if (verdict.good()) {
        // The "\n" at the end makes the whole comment count; without it a comment cut short by our
        // reader would still be found.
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
                    SignatureCase{"FileChangedAfterSigning",
                                  [](auto& t, auto& f) {
                                      t.sign(f);
                                      // One letter changes case and the length stays the same, so
                                      // just the signature can show the difference.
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
                                      // "AAAA" is good base64 but decodes to 3 bytes, where a
                                      // signature needs 64, so this is a fault of form and not a
                                      // mismatch.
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
                                      // A signature line holds 74 bytes: 2 for the algorithm, 8
                                      // for the key id and 64 for the signature. In base64 that is
                                      // 100 characters, so the length is right here and just the
                                      // alphabet is wrong.
                                      t.replaceLine(signatureFileOf(f), 2, std::string(100, '*'));
                                  },
                                  SignatureStatus::kMalformed, ""}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

TEST_F(Minisign, AFileWithoutSignatureIsMissingOneOnlyWhenAKeyIsTrusted) {
    const std::string file = firmware("x.fw");
    const SignatureVerdict missing = verdictOn(file);
    EXPECT_EQ(missing.status, SignatureStatus::kMissing);
    EXPECT_EQ(signatureRefusal(missing), "\"" + file + "\": no signature: \"" + file +
                                             ".minisig\" not found (a signature by a trusted key "
                                             "is required)");
    // The same unsigned file under two more policies. With no keys and the flag off it merely
    // counts as not signed; with the flag on, the lack of a trusted key is reported and not the
    // lack of a signature.
    EXPECT_EQ(checkFileSignature(file, readFile(file), {}).status, SignatureStatus::kNotSigned);
    EXPECT_EQ(checkFileSignature(file, readFile(file), {{}, true}).status,
              SignatureStatus::kNoTrustedKey);
}

TEST_F(Minisign, ASignatureFileThatIsNoSmallRegularFileIsMalformed) {
    const std::string file = firmware("x.fw");
    std::filesystem::create_directory(signatureFileOf(file));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
    // The directory has to go first, since the next step writes a regular file under the same
    // name.
    std::filesystem::remove(signatureFileOf(file));
    // One byte over the limit, the smallest size that is too large.
    dir.write("x.fw.minisig", std::string(kMaxSignatureFileSize + 1, 'A'));
    EXPECT_EQ(verdictOn(file).status, SignatureStatus::kMalformed);
}

TEST_F(Minisign, PublicKeysAreReadAsMinisignWritesThem) {
    const PublicKey key = trusted();
    // Qualified, because the local variable key hides the fixture's function of that name.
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
    // Copied in the order b, a but expected back as a, b: the folder is read in order of file
    // name, whatever order the files were made in. README has no .pub ending and is passed over.
    std::filesystem::copy_file(key("b", ".pub"), dir / "b.pub");
    std::filesystem::copy_file(key("a", ".pub"), dir / "a.pub");
    dir.write("README", "not a key");
    const auto folder = readPublicKeyFolder(dir.root().string());
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(keyIdText(folder[0].id), keyIdOf("a"));
    EXPECT_EQ(keyIdText(folder[1].id), keyIdOf("b"));
    // "RWQ=" decodes to the two bytes "Ed", so the algorithm is right but the key is missing. This
    // one file makes the whole read throw, though a.pub and b.pub are still good; a folder that
    // does not exist is an empty list instead.
    dir.write("c.pub", "untrusted comment: x\nRWQ=\n");
    EXPECT_THROW(readPublicKeyFolder(dir.root().string()), SignatureFormatError);
    EXPECT_TRUE(readPublicKeyFolder(dir.path("none")).empty());
}

TEST_F(Minisign, ASignedFileLoadsFromTheBytesThatWereVerified) {
    const std::string file = dir.write("x.fw", readFile(std::string(VANTREL_IMAGE_FILE)));
    // loadCheckedFirmware() takes no policy as an argument; it goes by the one set here until
    // another is set.
    setSignaturePolicy({{trusted()}, false});
    EXPECT_THROW(loadCheckedFirmware(file), FirmwareFileError) << "no signature yet";
    sign(file);
    SharedFirmware loaded;
    ASSERT_NO_THROW(loaded = loadCheckedFirmware(file));
    EXPECT_TRUE(loaded->signature.good());
    EXPECT_EQ(signatureReportLine(loaded->signature), "Firmware file \"" + file +
                                                          "\": signed by key " + keyIdOf("a") +
                                                          ": \"Vantrel 1.30 for platform F5335\"");
    // The hash kept with the loaded firmware is that of the complete file as it lies on disk.
    EXPECT_EQ(loaded->hash, contentHash(readFile(file)));
    // With an empty policy the signature beside the file is not reported at all: the same file now
    // loads as "not signed". It also leaves no trusted key behind for the tests that follow.
    setSignaturePolicy({});
    ASSERT_NO_THROW(loaded = loadCheckedFirmware(file));
    EXPECT_EQ(signatureReportLine(loaded->signature), "Firmware file \"" + file + "\": not signed");
}

// Key files that are not in the format.
struct KeyCase {
    const char* name;
    const char* text;
    // The end of the message; the test puts the fixed beginning with the file name in front and
    // compares the whole text.
    const char* reason;
};

class MalformedKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(MalformedKeys, AreRefusedWithTheirReason) {
    try {
        parsePublicKey(GetParam().text, "k.pub");
        // FAIL() records the failure and returns; it throws nothing, so the handler below does not
        // see it.
        FAIL() << "accepted";
    } catch (const SignatureFormatError& e) {
        EXPECT_EQ(e.what(),
                  std::string("the public key \"k.pub\" is malformed: ") + GetParam().reason);
    }
}

// "RWQ" + 53 more characters is 42 bytes with the algorithm "Ed".
const std::string kKeyLine = "RWQnXiFMXmvTHHTBGizQV47Zw21jgakHTIYfOvt2mtSb2ey3SucaoDhB";

// Each text breaks one rule and keeps the others. "RWQnXiFM" is 8 valid characters but 6 bytes.
// "RUQ" in place of "RWQ" still gives 42 bytes, but they begin with "ED" instead of "Ed". The
// space replaces a character of the key, so the length stays at 56.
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
    // Empty optional: the text must be refused. An empty string is a result too, the one for the
    // empty text.
    std::optional<std::string> bytes;
};

class Base64 : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64, DecodesOnlyCanonicalText) {
    const auto bytes = decodeBase64(GetParam().text);
    // Fatal, since the comparison below dereferences the expected bytes whenever the decoder
    // returned some.
    ASSERT_EQ(bytes.has_value(), GetParam().bytes.has_value());
    if (bytes) {
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *GetParam().bytes);
    }
}

// Two texts must not stand for the same bytes. "Zg==" and "Zh==" would both give "f", as they
// differ in the 4 bits that are left over; "Zm9=" has a leftover bit set in the same way. A line
// end is refused as well, so a caller has to split its text into lines first. "-" belongs to the
// URL alphabet, not to this one.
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
