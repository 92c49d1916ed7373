// vantrel-update.exe under Wine against the simulated loggers: report lines, exit codes, the
// confirmation question on the console, and Ctrl-C.
//
// The test gives itself a console (Wine starts it without one when it runs without a
// terminal; the console's window needs the X display of the driver script) and starts the
// program on it, so that both share the console: the program asks its question there,
// keystrokes are written into the console's input, and GenerateConsoleCtrlEvent delivers
// Ctrl-C to both; the test ignores it for itself.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "ui/options.hpp"
#include "ui/texts.hpp"
#include "windows/wine_ports.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::lines;

constexpr auto kJobLimit = 120s;  // a whole update under Wine takes a few seconds

// The test's own console, made once. Ctrl-C is meant for the program under test: the test
// swallows it.
BOOL WINAPI swallowInterrupts(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

bool hasConsole() {
    const HANDLE input =
        ::CreateFileW(L"CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(input);
    return true;
}

bool ensureConsole() {
    static const bool ready = [] {
        if (!hasConsole()) {
            ::FreeConsole();
            if (!::AllocConsole()) return false;
        }
        return ::SetConsoleCtrlHandler(swallowInterrupts, TRUE) != 0;
    }();
    return ready;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path programDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A handle, closed with its owner.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  private:
    HANDLE handle_;
};

HANDLE openInheritable(const wchar_t* path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

enum class Input { nul, console };

// vantrel-update.exe on the test's console, its standard output and error in files.
class Program {
  public:
    Program(const std::vector<std::string>& args, const fs::path& dir, Input input)
        : out_(dir / "update.out"), err_(dir / "update.err") {
        Handle in(openInheritable(input == Input::nul ? L"NUL" : L"CONIN$",
                                  GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
        Handle out(openInheritable(out_.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
        Handle err(openInheritable(err_.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
        if (!in.valid() || !out.valid() || !err.valid()) return;

        std::wstring commandLine =
            L"\"" + (programDirectory() / "vantrel-update.exe").wstring() + L"\"";
        for (const auto& arg : args) commandLine += L" \"" + widen(arg) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &info)) {
            ::CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (process_ && !exited_) {
            ::TerminateProcess(process_, 1);
            ::WaitForSingleObject(process_, INFINITE);
        }
        if (process_) ::CloseHandle(process_);
    }

    bool started() const { return process_ != nullptr; }
    // The exit code, or -1 when the program did not end in time.
    int wait(std::chrono::milliseconds limit = kJobLimit) {
        if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
            return -1;
        }
        exited_ = true;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }
    bool waitForOutput(const std::string& text) const { return waitFor(out_, text); }
    bool waitForError(const std::string& text) const { return waitFor(err_, text); }

  private:
    bool waitFor(const fs::path& file, const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + kJobLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFile(file).find(text) != std::string::npos) return true;
            if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
                return readFile(file).find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    fs::path out_;
    fs::path err_;
    HANDLE process_ = nullptr;
    bool exited_ = false;
};

// Types `text` on the console's keyboard: it arrives on the standard input of the programs
// that read the console.
bool typeOnConsole(const std::wstring& text) {
    Handle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    if (!input.valid()) return false;
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t c : text) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD key{};
            key.EventType = KEY_EVENT;
            key.Event.KeyEvent.bKeyDown = down;
            key.Event.KeyEvent.wRepeatCount = 1;
            key.Event.KeyEvent.wVirtualKeyCode =
                c == L'\r' ? VK_RETURN : static_cast<WORD>(::VkKeyScanW(c) & 0xFF);
            key.Event.KeyEvent.uChar.UnicodeChar = c;
            keys.push_back(key);
        }
    }
    DWORD written = 0;
    return ::WriteConsoleInputW(input.get(), keys.data(), static_cast<DWORD>(keys.size()),
                                &written) &&
           written == keys.size();
}

bool pressCtrlC() {
    return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

class CommandLineOnWine : public testing::Test {
  protected:
    void SetUp() override {
        auto found = wine_test::ports();
        if (!found) GTEST_SKIP() << wine_test::kNeedsDriver;
        ports = *found;
        ASSERT_TRUE(ensureConsole()) << ::GetLastError();
        ASSERT_FALSE(isInternalMode()) << "the tests expect normal mode";
    }
    void TearDown() override { program.reset(); }
    Program& start(const std::vector<std::string>& args, Input input = Input::nul) {
        program = std::make_unique<Program>(args, dir.root(), input);
        EXPECT_TRUE(program->started());
        return *program;
    }

    wine_test::Ports ports;
    test::TempDir dir;
    std::unique_ptr<Program> program;
};

TEST_F(CommandLineOnWine, UpdatesTheLoggerAndReportsEveryStep) {
    const fs::path report = dir / "report.txt";
    Program& update = start({"--port", ports.withLines, "--yes", "--report", report.string()});
    ASSERT_EQ(update.wait(), 0) << update.out() << update.err();

    const auto out = lines(update.out());
    ASSERT_GE(out.size(), 3u);
    const std::regex reportLine(R"(\d\d-\d\d-\d\d -> .+)");
    for (const auto& line : out) EXPECT_TRUE(std::regex_match(line, reportLine)) << line;
    EXPECT_EQ(out.front().substr(9), "-> Start at serial port \"" + ports.withLines + "\"");
    EXPECT_EQ(out.back().substr(9), "-> Update Vantrel V1.24 succesfully completed.");
    EXPECT_EQ(update.err(), "Update Vantrel V1.24 succesfully completed.\r\n")
        << "the message alone, no progress bar without a console";
    // The report: a header, the same lines, the result.
    const std::string written = readFile(report);
    EXPECT_EQ(written.rfind("vantrel-update ", 0), 0u) << written;
    EXPECT_NE(written.find(update.out()), std::string::npos) << written;
    EXPECT_NE(written.find("Exit status: 0"), std::string::npos) << written;
}

// The record lines of a firmware file or a memory dump.
std::vector<std::string> recordLines(const std::string& text) {
    std::vector<std::string> records;
    for (auto line : lines(text)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(':', 0) == 0) records.push_back(line);
    }
    return records;
}

// A logger behind ser2net's RFC 2217 port on the Linux side, reached through Winsock.
TEST_F(CommandLineOnWine, UpdatesALoggerBehindASerialServer) {
    const std::string port = wine_test::environment("VANTREL_TEST_PORT_NETWORK");
    if (port.empty()) GTEST_SKIP() << "needs ser2net (scripts/windows-test.sh starts it)";
    Program& update = start({"--port", port, "--yes"});
    ASSERT_EQ(update.wait(), 0) << update.out() << update.err();
    EXPECT_EQ(update.err(), "Update Vantrel V1.24 succesfully completed.\r\n");
    Program& exporter = start({"--export-firmware", "2"});
    ASSERT_EQ(exporter.wait(), 0);
    EXPECT_EQ(recordLines(readFile("Z:" + wine_test::environment("VANTREL_TEST_NETWORK_DUMP"))),
              recordLines(exporter.out()))
        << "the logger's memory is the image";
}

// The same logger over ser2net's TLS accepter, through the platform's own TLS: read with the
// authority of --tls-ca, refused with the system's, naming the certificate.
TEST_F(CommandLineOnWine, ReadsALoggerOverTlsWithTheAuthorityGiven) {
    const std::string port = wine_test::environment("VANTREL_TEST_PORT_NETWORK_TLS");
    if (port.empty()) GTEST_SKIP() << "needs ser2net and openssl (scripts/windows-test.sh)";
    const std::string authority = "Z:" + wine_test::environment("VANTREL_TEST_TLS_CA");
    Program& trusted = start({"--inventory", "--port", port, "--tls-ca", authority});
    ASSERT_EQ(trusted.wait(), 0) << trusted.out() << trusted.err();
    EXPECT_NE(trusted.out().find("Vantrel (26151)"), std::string::npos) << trusted.out();
    Program& untrusted = start({"--inventory", "--port", port});
    EXPECT_EQ(untrusted.wait(), 10) << untrusted.out() << untrusted.err();
    EXPECT_NE(untrusted.out().find("the server's certificate is not trusted"), std::string::npos)
        << untrusted.out();
    EXPECT_NE(untrusted.out().find("its SHA-256 fingerprint is "), std::string::npos);
}

// An exported image redirected into a file is the same bytes as on Linux (CR LF, never CR CR LF),
// so that the programs read it back.
TEST_F(CommandLineOnWine, AnExportedImageIsAFileTheProgramReads) {
    Program& exporter = start({"--export-firmware", "2"});
    ASSERT_EQ(exporter.wait(), 0) << exporter.err();
    const std::string exported = exporter.out();
    EXPECT_EQ(exported.find("\r\r"), std::string::npos);
    EXPECT_EQ(exported.rfind("bootloader=3\r\n", 0), 0u) << exported.substr(0, 40);
    const std::string file = dir.write("x.fw", exported);
    Program& info = start({"--firmware-info", file});
    EXPECT_EQ(info.wait(), 0) << info.err();
    EXPECT_NE(info.out().find("\nfile   Vantrel   1.24"), std::string::npos) << info.out();
}

// The order the README's synopsis shows: the program option after the port is no second port.
TEST_F(CommandLineOnWine, AProgramOptionAfterThePortIsAnOption) {
    Program& update = start({"-y", "--port", ports.withLines, "mf:+"});
    ASSERT_EQ(update.wait(), 0) << update.out() << update.err();
    EXPECT_NE(update.out().find("-> Format..\r\n"), std::string::npos) << update.out();
}

// A job that cannot start, and the question that cannot be asked.
struct ExitCase {
    const char* name;
    std::string wine_test::Ports::*port;
    bool yes;
    int exitCode;
    std::string output;  // what standard output ends with
    std::string error;   // what standard error contains
};

class ExitCodes : public CommandLineOnWine, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, AreAsDocumented) {
    const ExitCase& c = GetParam();
    const std::string port = ports.*c.port;
    std::vector<std::string> args = {"--port", port};
    if (c.yes) args.push_back("--yes");
    Program& update = start(args);
    EXPECT_EQ(update.wait(), c.exitCode);
    const auto replacePort = [&](std::string text) {
        if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, port);
        return text;
    };
    const std::string out = update.out();
    const std::string tail = replacePort(c.output);
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(update.err().find(replacePort(c.error)), std::string::npos) << update.err();
}

const std::string kNotReady = "Aborted because serial port \"%s\" is not ready!";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    testing::Values(
        // name | port | --yes | exit code | standard output ends with | standard error has
        ExitCase{"port_refuses_dtr", &wine_test::Ports::bare, true, 10, " -> " + kNotReady + "\r\n",
                 kNotReady},
        ExitCase{"port_missing", &wine_test::Ports::missing, true, 10, " -> " + kNotReady + "\r\n",
                 kNotReady},
        // Neither the serial port map nor the device name space knows it: no question first.
        ExitCase{"port_unknown_is_not_asked_about", &wine_test::Ports::missing, false, 10,
                 " -> " + kNotReady + "\r\n",
                 "not found: no such port in the serial port map or the device name space"},
        // Standard input is the NUL device, which _isatty takes for a terminal.
        ExitCase{"no_console_to_ask_on", &wine_test::Ports::withLines, false, 2, "",
                 "not confirmed"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The confirmation question on the console, answered with a keystroke.
struct AnswerCase {
    const char* name;
    const wchar_t* keys;
    int exitCode;
    bool jobStarted;
};

class Question : public CommandLineOnWine, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Question, IsAskedOnTheConsoleAndAnswered) {
    const AnswerCase& c = GetParam();
    // The bare port: a job that starts ends at once with code 10.
    Program& update = start({"--port", ports.bare}, Input::console);
    ASSERT_TRUE(update.waitForError("Do you really continue without saving ? [y/N] "))
        << update.err();
    ASSERT_TRUE(typeOnConsole(c.keys));
    EXPECT_EQ(update.wait(), c.exitCode) << update.out() << update.err();
    EXPECT_EQ(update.out().find("-> Start at serial port") != std::string::npos, c.jobStarted);
}

INSTANTIATE_TEST_SUITE_P(Answers, Question,
                         testing::Values(
                             // name | keys | exit code | job started
                             AnswerCase{"yes", L"y\r", 10, true},
                             AnswerCase{"no", L"n\r", 3, false},
                             AnswerCase{"just_enter", L"\r", 3, false}),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CommandLineOnWine, CtrlCCancelsTheJob) {
    Program& update = start({"--port", ports.paced, "--yes"});
    ASSERT_TRUE(update.waitForOutput("-> Progress ")) << update.out() << update.err();
    ASSERT_TRUE(pressCtrlC()) << ::GetLastError();
    EXPECT_EQ(update.wait(), 20) << update.out() << update.err();
    EXPECT_NE(update.out().find("-> Process cancelled!\r\n"), std::string::npos);
    // Cancelled while writing: the message also says where the logger waits.
    EXPECT_EQ(update.err(),
              std::string("Process cancelled!\r\n") + text::kLeftInBootloaderIncomplete + "\r\n");
}

TEST_F(CommandLineOnWine, ASecondCtrlCEndsTheProgramAtOnce) {
    Program& update = start({"--port", ports.paced, "--yes"});
    ASSERT_TRUE(update.waitForOutput("-> Progress ")) << update.out() << update.err();
    ASSERT_TRUE(pressCtrlC());
    ASSERT_TRUE(pressCtrlC());
    EXPECT_EQ(update.wait(), 130) << update.out() << update.err();
    EXPECT_NE(update.err().find("Interrupted."), std::string::npos) << update.err();
}

// Firmware files signed by the real minisign on the Linux side (scripts/windows-test.sh): a file
// not signed by a trusted key ends with exit 4 before the port is opened, and internal mode
// (--file) is on for these cases only.
class SignedFilesOnWine : public CommandLineOnWine {
  protected:
    static constexpr wchar_t kSettingsKey[] = L"Software\\Brennet\\Orv";

    void SetUp() override {
        CommandLineOnWine::SetUp();
        if (IsSkipped()) return;
        signedDir = wine_test::environment("VANTREL_TEST_SIGNED");
        if (signedDir.empty()) GTEST_SKIP() << "needs minisign (scripts/windows-test.sh)";
        const DWORD code = static_cast<DWORD>(internalModeCode());
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"intern", REG_DWORD, &code,
                                    sizeof code),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"intern");
        std::error_code ignored;
        fs::remove_all(programDirectory() / "trusted-keys", ignored);
        CommandLineOnWine::TearDown();
    }
    std::string fixture(const std::string& name) const { return "Z:" + signedDir + "/" + name; }

    std::string signedDir;
};

struct SignedCase {
    const char* name;
    const char* file;
    bool trustMaker;  // --trusted-key maker.pub
    int exitCode;
    std::string said;       // in the report (exit 0, 70) or on standard error (exit 4)
    bool infoOnly = false;  // --info-only: the file is loaded and checked, nothing written
};

constexpr int kInfoOnly = 70;  // the ending of --info-only

class SignedFileCases : public SignedFilesOnWine, public testing::WithParamInterface<SignedCase> {};

TEST_P(SignedFileCases, AreUpdatedOrRefusedBeforeThePortOpens) {
    const SignedCase& c = GetParam();
    std::vector<std::string> args = {"--port", ports.withLines, "--yes", "--file", fixture(c.file)};
    if (c.trustMaker) args.insert(args.end(), {"--trusted-key", fixture("maker.pub")});
    if (c.infoOnly) args.push_back("--info-only");
    Program& update = start(args);
    EXPECT_EQ(update.wait(), c.exitCode) << update.out() << update.err();
    const bool refused = c.exitCode == 4;
    EXPECT_NE((refused ? update.err() : update.out()).find(c.said), std::string::npos)
        << update.out() << update.err();
    EXPECT_EQ(update.out().find("-> Start at serial port") != std::string::npos, !refused)
        << "a refused file does not get as far as the port";
}

INSTANTIATE_TEST_SUITE_P(
    Minisign, SignedFileCases,
    testing::Values(
        // name | file | maker's key trusted | exit code | what is said
        SignedCase{"signed", "signed.fw", true, 0, "-> Signed firmware \"Vantrel 1.24 "},
        SignedCase{"legacy_above_64_KiB", "legacy.fw", true, kInfoOnly,
                   "-> Signed firmware \"Vantrel 1.24 ", true},
        SignedCase{"forged_legacy", "forged.fw", true, 4, "the signature does not match the file"},
        SignedCase{"one_data_byte_changed", "changed.fw", true, 4,
                   "the signature does not match the file"},
        SignedCase{"signed_by_another_key", "other.fw", true, 4, "signed by an unknown key"},
        SignedCase{"no_signature", "unsigned.fw", true, 4, ".minisig\" not found"},
        SignedCase{"malformed_signature", "malformed.fw", true, 4,
                   ".minisig\" is malformed: a signature file has 4 lines, this one 2"},
        SignedCase{"no_key_anywhere", "unsigned.fw", false, 0, "\": not signed\r\n"},
        SignedCase{"signed_but_no_key", "signed.fw", false, kInfoOnly,
                   "\": signature present, not checked: no trusted key\r\n", true}),
    [](const testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

TEST_F(SignedFilesOnWine, TheSignedFileShowsItsTrustedComment) {
    Program& update = start({"--port", ports.withLines, "--yes", "--file", fixture("signed.fw"),
                             "--trusted-key", fixture("maker.pub")});
    ASSERT_EQ(update.wait(), 0) << update.err();
    EXPECT_NE(
        update.out().find("Signed firmware \"Vantrel 1.24 for platform F5335, print A9f\" (key "),
        std::string::npos)
        << update.out();
}

// A program on a USB stick brings its keys in the folder trusted-keys beside it.
TEST_F(SignedFilesOnWine, AKeyBesideTheProgramIsTrusted) {
    fs::create_directories(programDirectory() / "trusted-keys");
    fs::copy_file("Z:" + signedDir + "/maker.pub",
                  programDirectory() / "trusted-keys" / "maker.pub");
    Program& refused =
        start({"--port", ports.withLines, "--yes", "--file", fixture("unsigned.fw")});
    EXPECT_EQ(refused.wait(), 4) << refused.out() << refused.err();
    EXPECT_NE(refused.err().find(".minisig\" not found"), std::string::npos) << refused.err();
}

// The maker's key beside the program under the names it gets on the way: MAKER.PUB (a FAT
// stick) is trusted, maker.pub.txt (Notepad) stops the program naming it, and a key with a byte
// order mark and a blank line after it (an editor) is read as minisign reads it.
TEST_F(SignedFilesOnWine, AKeyIsTrustedWhateverTheCaseOfItsName) {
    const fs::path keys = programDirectory() / "trusted-keys";
    fs::create_directories(keys);
    fs::copy_file("Z:" + signedDir + "/maker.pub", keys / "MAKER.PUB");
    Program& changed = start({"--port", ports.withLines, "--yes", "--file", fixture("changed.fw")});
    EXPECT_EQ(changed.wait(), 4) << changed.out() << changed.err();
    EXPECT_EQ(changed.out().find("-> Start at serial port"), std::string::npos);

    fs::rename(keys / "MAKER.PUB", keys / "maker.pub.txt");
    Program& stopped = start({"--port", ports.withLines, "--yes", "--file", fixture("signed.fw")});
    EXPECT_EQ(stopped.wait(), 2) << stopped.out() << stopped.err();
    EXPECT_NE(stopped.err().find("maker.pub.txt\", which looks like a public key but is not named "
                                 "*.pub: rename it to \"maker.pub\""),
              std::string::npos)
        << stopped.err();

    fs::remove(keys / "maker.pub.txt");
    std::ofstream(keys / "maker.pub", std::ios::binary)
        << "\xEF\xBB\xBF" << readFile("Z:" + signedDir + "/maker.pub") << "\r\n";
    Program& read =
        start({"--port", ports.withLines, "--yes", "--file", fixture("signed.fw"), "--info-only"});
    EXPECT_EQ(read.wait(), kInfoOnly) << read.out() << read.err();
    EXPECT_NE(read.out().find("-> Signed firmware \"Vantrel 1.24 "), std::string::npos)
        << read.out();
}

}  // namespace
}  // namespace vantrel
