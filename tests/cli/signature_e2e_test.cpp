// Signed firmware files: the real vantrel-update against vantrel-sim on a pseudo-terminal, with
// keys and signatures made by the real minisign. A file that is not signed by a trusted key ends
// with exit 4 before the port is opened: not one character reaches the logger.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "firmware/signature.hpp"
#include "support/forged_signature.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::Process;
using testing_support::readFile;
using testing_support::recordLines;

const char* const kMinisign = "/usr/bin/minisign";
// Holds nothing that JSON or the terminal output would have to escape, so the tests can look for
// the same text in both.
const char* const kComment = "Vantrel 1.24 for platform F5335, print A9f";

// Trailing newlines go first, otherwise the text after the last newline would be empty: "a\nb\n"
// gives "b". Text without a newline is returned whole, and empty text stays empty.
std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// A record line with one data byte changed and its checksum mended, so that it still decodes.
std::string changedRecord(std::string line) {
    // getline leaves the CR of a CR LF file on the line. It is set aside so that the last two
    // characters are the checksum, and put back at the end.
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    // Index 9 follows the colon, two digits of length, four of address and two of type. A '0'
    // becomes '1' and anything else '0', so the digit is sure to change.
    line[9] = line[9] == '0' ? '1' : '0';  // the high digit of the first data byte
    unsigned sum = 0;
    // Adds up the bytes from the length to the last data byte; the bound stops before the
    // checksum. For example ":020000000102FB" has become ":020000001102FB" here, and its bytes add
    // up to 0x15.
    for (size_t i = 1; i + 2 < line.size(); i += 2)
        sum += std::stoul(line.substr(i, 2), nullptr, 16);
    char checksum[3];
    // The checksum brings the sum of all bytes to zero modulo 256: 0x15 gives 0xEB, so the example
    // ends as ":020000001102EB". The outer mask matters when the low byte of the sum is 0: 0x100
    // would print three digits, but becomes "00".
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    line.replace(line.size() - 2, 2, checksum);
    return line + (cr ? "\r" : "");
}

// Each test gets its own directory, two key pairs and a running simulator. A test writes an image
// with firmware(), signs it with sign() if it needs to, runs update() and then judges by the exit
// code, the output, wire() for what reached the logger and loggerHoldsTheImage() for what it kept.
class SignedFiles : public testing::Test {
  protected:
    // Must stay ahead of sim: members are destroyed in reverse order, so the simulator's Process
    // object goes before its directory.
    test::TempDir dir;
    std::filesystem::path link, dump;
    std::unique_ptr<Process> sim;

    void SetUp() override {
        if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
        // Internal mode (--file), and no key folder of the user's own.
        setenv("XDG_CONFIG_HOME", dir.root().c_str(), 1);
        std::filesystem::create_directories(dir / "Brennet");
        std::ofstream(dir / "Brennet" / "Orv.conf") << "intern=" << VANTREL_INTERNAL_CODE << "\n";
        // The tests name "maker" as the trusted key where they name one; "other" signs files that
        // must count as signed by a stranger.
        for (const char* name : {"maker", "other"}) {
            ASSERT_EQ(run(kMinisign, {"-G", "-W", "-p", keyFile(name), "-s", path(name) + ".key"}),
                      0);
        }
        // Comes last, so a failure to make the keys returns before a simulator is started. A
        // failed assertion inside startSim ends only that function, but GoogleTest still leaves
        // out the test body.
        startSim();
    }

    std::string path(const std::string& name) const { return dir.path(name); }
    std::string keyFile(const std::string& name) const { return path(name) + ".pub"; }
    // The key id as minisign names it in the public key's comment.
    std::string keyId(const std::string& name) const {
        // The keys are new in every test, so the id has to be read from the file. It is the rest
        // of the comment line after the marker, cut at CR or LF.
        const std::string text = readFile(keyFile(name));
        const std::string marker = "minisign public key ";
        const size_t start = text.find(marker) + marker.size();
        return text.substr(start, text.find_first_of("\r\n", start) - start);
    }
    int run(const char* program, std::vector<std::string> args, std::string* out = nullptr,
            std::string* err = nullptr) {
        return testing_support::runToEnd(program, std::move(args), dir.root(), out, err);
    }
    void startSim() {
        link = dir / "logger";
        dump = dir / "logger.hex";
        // wire() depends on -v, since it reads the exchanges from the simulator's standard error,
        // and loggerHoldsTheImage() depends on --dump.
        sim = std::make_unique<Process>(
            std::vector<std::string>{VANTREL_SIM_BIN, "-v", "--link", link.string(), "--dump",
                                     dump.string()},
            dir.root(), "sim");
        // The link appearing is the sign that the simulator is ready. The wait ends after 500
        // steps of 10 ms, about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(link)) << sim->err();
    }
    std::string image() {
        std::string out;
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function. After a failed export the test goes on with whatever was printed.
        EXPECT_EQ(run(VANTREL_UPDATE_BIN, {"--export-firmware", "2"}, &out), 0);
        return out;
    }
    std::string firmware(const std::string& name = "x.fw") { return dir.write(name, image()); }
    // Writes the signature beside the file as FILE.minisig, so the file must have its final
    // content by now; a later change to it makes the signature wrong. A failed assertion returns
    // only from here, not from the calling test.
    void sign(const std::string& file, const std::string& by = "maker", bool legacy = false) {
        std::vector<std::string> args = {"-S", "-s", path(by) + ".key", "-m", file, "-t", kComment};
        if (legacy) args.push_back("-l");
        ASSERT_EQ(run(kMinisign, args), 0);
    }
    // Puts the port in front of every call, even those that must be refused; otherwise an empty
    // wire() would say nothing about them.
    int update(std::vector<std::string> args, std::string* out, std::string* err) {
        std::vector<std::string> all = {"-p", link.string(), "-y"};
        all.insert(all.end(), args.begin(), args.end());
        return run(VANTREL_UPDATE_BIN, all, out, err);
    }
    // Compares records, not bytes, and exports the image anew for it, so it does not depend on a
    // file the test may have changed.
    bool loggerHoldsTheImage() { return recordLines(readFile(dump)) == recordLines(image()); }
    std::string wire() const { return sim->err(); }  // every exchange the logger saw
};

// In both forms: the legacy one signs the file's bytes themselves, here above 64 KiB.
TEST_F(SignedFiles, ASignedFileUpdatesTheLoggerAndShowsItsTrustedComment) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string file = firmware();
        // Guards the premise of the legacy case: with a smaller image the test would still pass,
        // but no longer cover a file of this size.
        ASSERT_GT(std::filesystem::file_size(file), 65'535u);
        sign(file, "maker", legacy);
        std::string out, err;
        ASSERT_EQ(update({"--file", file, "--trusted-key", keyFile("maker")}, &out, &err), 0)
            << err;
        // The text runs from the arrow to the newline, so extra words between comment, key and
        // file name would fail it too.
        EXPECT_NE(out.find("-> Signed firmware \"" + std::string(kComment) + "\" (key " +
                           keyId("maker") + "): firmware file \"" + file + "\"\n"),
                  out.npos)
            << out;
        // and the message at the end, whole.
        EXPECT_NE(err.find("succesfully completed.\nSigned firmware \"" + std::string(kComment) +
                           "\" (key " + keyId("maker") + ")\n"),
                  err.npos)
            << err;
        EXPECT_TRUE(loggerHoldsTheImage());
    }
}

TEST_F(SignedFiles, TheJsonResultCarriesTheKeyAndTheTrustedComment) {
    const std::string file = firmware();
    sign(file);
    std::string out, err;
    ASSERT_EQ(update({"--file", file, "--trusted-key", keyFile("maker"), "--json"}, &out, &err), 0)
        << err;
    EXPECT_NE(out.find("\"type\":\"result\""), out.npos) << out;
    // Searched as one string, so the two fields must stay next to each other and in this order.
    EXPECT_NE(
        out.find("\"key_id\":\"" + keyId("maker") + "\",\"trusted_comment\":\"" + kComment + "\""),
        out.npos)
        << out;
}

// Breaks a circle: RefusedCase holds functions that take a RefusedFiles, and RefusedFiles has
// RefusedCase as its parameter type.
class RefusedFiles;

// A file that must not reach the logger, and the reason given for it (after "FILE": ).
struct RefusedCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* name;
    // Runs after the image is written and before the first update, and leaves the file and its
    // signature in the state to be refused.
    std::function<void(RefusedFiles&, const std::string& file)> make;
    // A function and not a fixed text, because the key ids and the temporary path are known only
    // while the test runs.
    std::function<std::string(RefusedFiles&, const std::string& file)> reason;
};

// The lambdas in the case list are not members and could not reach the protected helpers of
// SignedFiles; the using declarations make those they call public here.
class RefusedFiles : public SignedFiles, public testing::WithParamInterface<RefusedCase> {
  public:
    using SignedFiles::dir;
    using SignedFiles::keyFile;
    using SignedFiles::keyId;
    using SignedFiles::sign;
    // Writes back under the bare file name, so it works only for files that lie directly in dir.
    // The signature beside the file is not renewed.
    void rewrite(const std::string& file, const std::function<void(std::string&)>& change) {
        std::string text = readFile(file);
        change(text);
        dir.write(std::filesystem::path(file).filename().string(), text);
    }
};

TEST_P(RefusedFiles, EndWithExitFourAndNothingOnTheWire) {
    const std::string file = firmware();
    GetParam().make(*this, file);
    std::string out, err;
    EXPECT_EQ(update({"--file", file, "--trusted-key", keyFile("maker")}, &out, &err), 4) << err;
    EXPECT_EQ(lastLine(err), "\"" + file + "\": " + GetParam().reason(*this, file));
    // Must be empty, not merely short: the file is judged before the port is opened.
    EXPECT_EQ(wire(), "");
    // A script learns the same: the verdict and the reason in the exit object.
    EXPECT_EQ(update({"--file", file, "--trusted-key", keyFile("maker"), "--json"}, &out, &err), 4);
    const auto exit = nlohmann::json::parse(lastLine(out));
    // value() with a default gives an empty string for a missing field, so that shows as a failed
    // comparison with the output printed, not as an exception.
    EXPECT_EQ(exit.value("signature", ""), "refused") << out;
    EXPECT_EQ(exit.value("reason", ""), "\"" + file + "\": " + GetParam().reason(*this, file));
    // The same simulator served both runs, so this check covers the one with --json as well.
    EXPECT_EQ(wire(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Minisign, RefusedFiles,
    testing::Values(
        RefusedCase{"OneDataByteChanged",
                    [](auto& t, auto& f) {
                        // Signed first and changed afterwards, so the signature is genuine but
                        // belongs to the earlier content.
                        t.sign(f);
                        t.rewrite(f, [](std::string& text) {
                            std::vector<std::string> lines;
                            std::istringstream in(text);
                            for (std::string l; std::getline(in, l);) lines.push_back(l);
                            // The ninth line; at() throws if the file is shorter. Since the record
                            // still decodes, the signature is what has to give the change away.
                            lines.at(8) = changedRecord(lines.at(8));  // the first data record
                            text.clear();
                            for (const auto& l : lines) text += l + "\n";
                        });
                    },
                    [](auto& t, auto&) {
                        return "the signature does not match the file (key id " + t.keyId("maker") +
                               "): it was changed after it was signed";
                    }},
        RefusedCase{"ForgedLegacySignature",
                    [](auto& t, auto&) {
                        // The name has to match the one firmware() gives by default plus
                        // ".minisig". The forgery carries the maker's key id, so it is not turned
                        // away as signed by an unknown key and the signature itself has to be
                        // checked.
                        t.dir.write("x.fw.minisig",
                                    testing_support::forgedSignatureFile(
                                        readPublicKeyFile(t.keyFile("maker"))->id, true));
                    },
                    [](auto& t, auto&) {
                        return "the signature does not match the file (key id " + t.keyId("maker") +
                               "): it was changed after it was signed";
                    }},
        RefusedCase{"SignedByAnotherKey", [](auto& t, auto& f) { t.sign(f, "other"); },
                    [](auto& t, auto&) {
                        // The id named is that of the key that signed, not of the trusted one.
                        return "signed by an unknown key (key id " + t.keyId("other") +
                               "), not by a trusted one";
                    }},
        RefusedCase{"NoSignature", [](auto&, auto&) {},
                    [](auto&, auto& f) {
                        return "no signature: \"" + f +
                               ".minisig\" not found (a signature by a trusted key is required)";
                    }},
        RefusedCase{"MalformedSignature",
                    [](auto& t, auto& f) {
                        t.sign(f);
                        t.rewrite(f + ".minisig", [](std::string& text) {
                            // The newline in the search text keeps it from matching inside
                            // "untrusted comment" on the first line. The +1 leaves that newline in
                            // place, so exactly the first two of the four lines remain.
                            text.erase(text.find("\ntrusted comment") + 1);
                        });
                    },
                    [](auto&, auto& f) {
                        return "the signature file \"" + f +
                               ".minisig\" is malformed: a signature file has 4 lines, this one 2";
                    }}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Without a key nothing is checked, and a signature beside the file is named as not checked.
TEST_F(SignedFiles, WithoutAnyKeyAnUnsignedFileUpdatesAsBefore) {
    const std::string file = firmware();
    std::string out, err;
    ASSERT_EQ(update({"--file", file}, &out, &err), 0) << err;
    EXPECT_NE(out.find("-> Firmware file \"" + file + "\": not signed\n"), out.npos) << out;
    EXPECT_TRUE(loggerHoldsTheImage());
    // Signed by either key, the result would be the same: no key is trusted here, so the signature
    // is only noticed.
    sign(file, "other");
    constexpr int kInfoOnly = 70;  // the ending of --info-only
    ASSERT_EQ(update({"--file", file, "--info-only", "--json"}, &out, &err), kInfoOnly) << err;
    EXPECT_NE(out.find("\"signature\":\"present, not checked\""), out.npos) << out;
    ASSERT_EQ(update({"--file", file, "--info-only"}, &out, &err), kInfoOnly) << err;
    EXPECT_NE(out.find("-> Firmware file \"" + file +
                       "\": signature present, not checked: no trusted key\n"),
              out.npos)
        << out;
}

// The maker's key in the user's key folder under the names it gets on the way there, with a
// changed file and its old signature.
TEST_F(SignedFiles, AKeyIsTrustedWhateverTheCaseOfItsNameAndAKeyUnderAnotherNameStops) {
    // dir is the configuration folder of the programs under test, so this is where they look for
    // the user's own keys.
    const auto folder = dir / "vantrel-update" / "trusted-keys";
    std::filesystem::create_directories(folder);
    const std::string file = firmware();
    sign(file);
    const std::string original = readFile(file);
    std::string changed = original;
    // The match begins at the newline before the record, so +10 is index 9 of the line, the first
    // data digit. Unlike changedRecord, this leaves the checksum as it was.
    changed[changed.find("\n:40") + 10] ^= 1;  // a data digit; the line no longer checks out
    std::string out, err;

    std::filesystem::copy_file(keyFile("maker"), folder / "MAKER.PUB");
    dir.write("x.fw", changed);
    // No --trusted-key is given, so exit 4 shows that the key in the folder was used in spite of
    // its upper-case name.
    EXPECT_EQ(update({"--file", file}, &out, &err), 4) << err;
    EXPECT_EQ(wire(), "");

    // A key that was silently passed over would leave the file unchecked, so the run has to stop
    // with exit 2 and say how to rename it.
    std::filesystem::rename(folder / "MAKER.PUB", folder / "maker.pub.txt");
    EXPECT_EQ(update({"--file", file}, &out, &err), 2);
    EXPECT_EQ(lastLine(err), "vantrel-update: the key folder \"" + folder.string() + "\" holds \"" +
                                 (folder / "maker.pub.txt").string() +
                                 "\", which looks like a public key but is not named *.pub: "
                                 "rename it to \"maker.pub\"");
    EXPECT_EQ(wire(), "");

    // As an editor on Windows saves it: a byte order mark, CR LF, a blank line below the key.
    std::filesystem::remove(folder / "maker.pub.txt");
    std::string key;
    // Both branches are spelled out as std::string because the conditional operator needs one
    // common type.
    for (const char c : readFile(keyFile("maker")))
        key += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The key already ends in CR LF, so the extra one makes the blank line. Binary mode keeps the
    // bytes as written.
    std::ofstream(folder / "maker.pub", std::ios::binary) << "\xEF\xBB\xBF" << key << "\r\n";
    // The signature was made for this content, so it fits again without signing anew.
    dir.write("x.fw", original);
    ASSERT_EQ(update({"--file", file}, &out, &err), 0) << err;
    EXPECT_NE(out.find("(key " + keyId("maker") + ")"), out.npos) << out;
    EXPECT_TRUE(loggerHoldsTheImage());
}

// The inventory reads the keys as an update does, and refuses the same files: the same words,
// and with --json the same exit object.
TEST_F(SignedFiles, TheInventoryRefusesAFileAsInfoOnlyDoes) {
    const std::string file = firmware();
    // Two runs write different times; with that field cut out, the rest of their output can be
    // compared whole.
    const auto withoutTime = [](const std::string& line) {
        return std::regex_replace(line, std::regex(R"("time":"[^"]*")"), "");
    };
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
        SCOPED_TRACE(output.empty() ? "text" : "json");
        // The file is unsigned and no key is known, so --require-signature alone brings about the
        // refusal in both modes.
        std::vector<std::string> infoOnly = {"--info-only", "--require-signature", "--file", file};
        std::vector<std::string> inventory = {"--inventory", "--require-signature", "--file", file};
        infoOnly.insert(infoOnly.end(), output.begin(), output.end());
        inventory.insert(inventory.end(), output.begin(), output.end());
        std::string infoOut, infoErr, out, err;
        EXPECT_EQ(update(infoOnly, &infoOut, &infoErr), 4);
        EXPECT_EQ(update(inventory, &out, &err), 4);
        EXPECT_EQ(lastLine(err), lastLine(infoErr));
        EXPECT_EQ(withoutTime(out), withoutTime(infoOut));
    }
    EXPECT_EQ(wire(), "");
}

TEST_F(SignedFiles, AKeyInTheUsersFolderCountsLikeTrustedKey) {
    const auto folder = dir / "vantrel-update" / "trusted-keys";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(keyFile("maker"), folder / "maker.pub");
    const std::string file = firmware();
    std::string out, err;
    // A key in the folder is enough to make a signature compulsory: the unsigned file is refused
    // without any further option.
    EXPECT_EQ(update({"--file", file}, &out, &err), 4) << err;
    EXPECT_EQ(wire(), "");
    sign(file);
    ASSERT_EQ(update({"--file", file}, &out, &err), 0) << err;
    EXPECT_NE(out.find("(key " + keyId("maker") + ")"), out.npos) << out;
    EXPECT_TRUE(loggerHoldsTheImage());
}

TEST_F(SignedFiles, ABadKeyFileIsAMistakeInTheArguments) {
    dir.write("bad.pub", "untrusted comment: x\nnot a key\n");
    std::string out, err;
    // No firmware file is named at all: the bad key alone ends the run, with 2 for a mistake in
    // the arguments and not 4 for a refused file.
    EXPECT_EQ(update({"--trusted-key", path("bad.pub")}, &out, &err), 2);
    EXPECT_EQ(lastLine(err), "vantrel-update: the public key \"" + path("bad.pub") +
                                 "\" is malformed: line 2: not base64");
    EXPECT_EQ(wire(), "");
}

TEST_F(SignedFiles, RequireSignatureWithoutAKeyRefusesEveryFile) {
    const std::string file = firmware();
    // The signature is there and fits the file, so the refusal can only come from the lack of a
    // key to check it with.
    sign(file);
    std::string out, err;
    EXPECT_EQ(update({"--file", file, "--require-signature"}, &out, &err), 4);
    EXPECT_EQ(lastLine(err),
              "\"" + file + "\": a signature is required, but no trusted key is known");
    EXPECT_EQ(wire(), "");
}

#ifdef VANTREL_FW_BIN
// The firmware engineer's side: vantrel-fw build says how to sign what it wrote; the line it
// prints, run as it stands (with the key to sign with), gives a file that check accepts with the
// class, version, platform, print and date in the trusted comment.
TEST_F(SignedFiles, TheSigningLineOfBuildGivesAFileThatCheckAccepts) {
    // 64 bytes placed at 0xF7C0 fill the addresses up to 0xF7FF.
    dir.write("vectors.bin", std::string(64, '\x5A'));
    const std::string file = path("v130.fw");
    std::string out, err;
    ASSERT_EQ(run(VANTREL_FW_BIN,
                  {"build", path("vectors.bin"), "--base", "0xF7C0", "-o", file, "--class",
                   "Vantrel", "--version", "1.30", "--platform", "F5335", "--print", "A9f",
                   "--date", "16.12.2026 14:03:11"},
                  &out, &err),
              0)
        << err;
    const size_t at = out.find("  minisign -S ");
    ASSERT_NE(at, out.npos) << out;
    // Skips the two spaces of indentation and stops before the newline; the 2 is taken off the
    // length as well because the start has moved by it.
    const std::string command = out.substr(at + 2, out.find('\n', at) - at - 2);
    EXPECT_EQ(command, "minisign -S -m " + file +
                           " -t 'Vantrel 1.30 for platform F5335, print A9f, built 16.12.2026 "
                           "14:03:11'");
    // Goes through a shell because the printed line relies on its quotes to keep the comment one
    // argument. Only the secret key is added.
    ASSERT_EQ(run("/bin/sh", {"-c", command + " -s " + path("maker.key")}), 0);

    ASSERT_EQ(run(VANTREL_FW_BIN, {"check", file, "--trusted-key", keyFile("maker")}, &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("  signature   signed by key " + keyId("maker") +
                       ": \"Vantrel 1.30 for platform F5335, print A9f, built 16.12.2026 "
                       "14:03:11\"\n"),
              out.npos)
        << out;
    // The same file against the wrong key: vantrel-fw ends with 1 here, where vantrel-update uses
    // 4.
    EXPECT_EQ(run(VANTREL_FW_BIN, {"check", file, "--trusted-key", keyFile("other")}, &out, &err),
              1);
    EXPECT_EQ(lastLine(err), "vantrel-fw: \"" + file + "\": signed by an unknown key (key id " +
                                 keyId("maker") + "), not by a trusted one");
}
#endif

}  // namespace
}  // namespace vantrel
