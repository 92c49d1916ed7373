// A firmware file whose name and trusted comment hold escape sequences, signed by the real
// minisign, through the real vantrel-update against vantrel-sim: the terminal's output and the
// report file show both escaped, and --json carries the comment itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/hostile_texts.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::Process;
using testing_support::readFile;

// An absolute path, so SetUp can test for the program with exists() and start it without a search
// of PATH.
const char* const kMinisign = "/usr/bin/minisign";
// What cleared the technician's screen and set the window's title (minisign takes it as it is).
const std::string kComment = "Vantrel \x1b[2J\x1b]0;owned\x07 9.99 official";
// The doubled backslashes make this plain text: the ESC byte in kComment stands here as the four
// characters \x1b, BEL as \x07, and the printable rest is unchanged.
const std::string kCommentShown = "Vantrel \\x1b[2J\\x1b]0;owned\\x07 9.99 official";

// SetUp makes a key pair, exports an image, stores it under the hostile name, signs it and starts
// the simulator, in that order because each program needs what an earlier step left in dir. The
// tests then only run a program on the file and read its output.
class HostileFile : public testing::Test {
  protected:
    // Declared first, so destroyed last: the simulator's Process object is gone before the
    // directory it works in.
    test::TempDir dir;
    std::filesystem::path link;
    std::unique_ptr<Process> sim;
    std::string file;

    void SetUp() override {
        // A skip in SetUp returns from it at once, and GoogleTest then leaves out the test body.
        if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
        // Internal mode (--file), and no key folder of the user's own.
        setenv("XDG_CONFIG_HOME", dir.root().c_str(), 1);
        std::filesystem::create_directories(dir / "Brennet");
        // The stream is a temporary that closes at the end of this statement, so the setting is on
        // disk before a program looks for it.
        std::ofstream(dir / "Brennet" / "Orv.conf") << "intern=" << VANTREL_INTERNAL_CODE << "\n";
        // -W makes a key without a password; otherwise minisign would ask for one, here and when
        // signing.
        ASSERT_EQ(
            run(kMinisign, {"-G", "-W", "-p", dir.path("maker.pub"), "-s", dir.path("maker.key")}),
            0);
        std::string image;
        ASSERT_EQ(run(VANTREL_UPDATE_BIN, {"--export-firmware", "2"}, &image), 0);
        file = dir.write(test::kHostileName, image);
        ASSERT_EQ(run(kMinisign, {"-S", "-s", dir.path("maker.key"), "-m", file, "-t", kComment}),
                  0);
        link = dir / "logger";
        sim = std::make_unique<Process>(
            std::vector<std::string>{VANTREL_SIM_BIN, "--link", link.string()}, dir.root(), "sim");
        // Waits for the link in steps of 10 ms, 500 at most, so about five seconds before the
        // assertion below reports the simulator's error output.
        for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(link)) << sim->err();
    }

    int run(const char* program, std::vector<std::string> args, std::string* out = nullptr,
            std::string* err = nullptr) {
        return testing_support::runToEnd(program, std::move(args), dir.root(), out, err);
    }
    // Only identified and selected: the file's lines are shown, nothing is written.
    int infoOnly(std::vector<std::string> more, std::string* out, std::string* err) {
        std::vector<std::string> args = {"-p",
                                         link.string(),
                                         "-y",
                                         "--file",
                                         file,
                                         "--info-only",
                                         "--trusted-key",
                                         dir.path("maker.pub")};
        args.insert(args.end(), more.begin(), more.end());
        return run(VANTREL_UPDATE_BIN, args, out, err);
    }
};

TEST_F(HostileFile, TheTerminalAndTheReportShowNameAndCommentEscaped) {
    std::string out, err;
    ASSERT_EQ(infoOnly({"--report", dir.path("report.txt")}, &out, &err), 70) << err;
    const std::string report = readFile(dir / "report.txt");
    // Begins at the parenthesis that closes the key id, so the test need not know the id of the
    // freshly made key.
    const std::string signedLine = "): firmware file \"" + dir.path(test::kHostileNameShown) + "\"";
    for (const auto& [name, text] :
         {std::pair{"standard output", out}, {"standard error", err}, {"the report", report}}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << name << ":\n" << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << name << ":\n" << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << name << ":\n" << text;
    }
    // Standard error only has to be free of raw control bytes; the name and comment are required
    // in these two.
    for (const auto& [name, text] : {std::pair{"standard output", out}, {"the report", report}}) {
        EXPECT_NE(text.find(signedLine), std::string::npos) << name << ":\n" << text;
        EXPECT_NE(text.find("\"" + kCommentShown + "\""), std::string::npos) << name;
    }
}

TEST_F(HostileFile, JsonCarriesTheCommentItselfAndNoRawControl) {
    std::string out, err;
    ASSERT_EQ(infoOnly({"--json"}, &out, &err), 70) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    std::istringstream lines(out);
    bool result = false;
    for (std::string line; std::getline(lines, line);) {
        // Each line must be a JSON document of its own: parse throws on anything else, which fails
        // the test. It also turns JSON escapes back into bytes, so the comparison below is with
        // the raw comment.
        const auto object = nlohmann::json::parse(line);
        if (object["type"] != "result") continue;
        result = true;
        EXPECT_EQ(object["trusted_comment"], kComment);
    }
    // Without this flag, output with no result line would pass without the comment ever being
    // compared.
    EXPECT_TRUE(result) << out;
}

#ifdef VANTREL_FW_BIN
TEST_F(HostileFile, FwCheckShowsNameAndCommentEscaped) {
    std::string out, err;
    ASSERT_EQ(
        run(VANTREL_FW_BIN, {"check", file, "--trusted-key", dir.path("maker.pub")}, &out, &err), 0)
        << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    // The directory part of the path is expected as it is; only the file name differs from the one
    // on disk.
    EXPECT_NE(out.find(dir.path(test::kHostileNameShown) + ": OK\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"" + kCommentShown + "\""), std::string::npos) << out;
}
#endif

}  // namespace
}  // namespace vantrel
