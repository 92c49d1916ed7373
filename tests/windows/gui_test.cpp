// The Win32 window under Wine, in-process: the real windows created and driven by their own
// messages (clicks as BM_CLICK, texts read back with GetWindowTextW), against the simulated
// loggers of scripts/windows-test.sh reached as COM ports, and against the in-process simulator
// where a case needs a fault the port cannot show.
// <windows.h> comes before the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/signature.hpp"
#include "gui_win32/main_window.hpp"
#include "gui_win32/station_window.hpp"
#include "gui_win32/wide.hpp"
#include "link/eorv.hpp"
#include "sim/simulated_port.hpp"
#include "support/changed_image.hpp"
#include "support/hostile_texts.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "ui/port_check.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"
#include "windows/message_pump.hpp"
#include "windows/wine_ports.hpp"

namespace vantrel::win32 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The lines of the file at `path`, empty ones left out.
std::vector<std::string> linesOf(const std::string& path) {
    // Binary mode keeps the dump's bytes as they are. A path that cannot be opened raises no error
    // here: the stream inserts nothing and the result is an empty list, so a missing dump shows up
    // as a failed comparison in the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> all = testing_support::lines(text.str());
    // A final line end or a blank line in the file must not decide a comparison with
    // imageMemoryLines, which compares the two vectors element by element.
    std::erase(all, std::string());
    return all;
}

class WindowOnWine : public testing_support::SettingsReset {
  protected:
    void SetUp() override {
        SettingsReset::SetUp();
        static const bool controls = [] {
            INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
            return ::InitCommonControlsEx(&init) != FALSE;
        }();
        ASSERT_TRUE(controls);
        setup.ports = [this] { return ports; };
        setup.internalMode = [this] { return internal; };
        setup.answer = [this](const std::string& question) {
            questions.push_back(question);
            return answerYes;
        };
        setup.modalShown = [this](HWND box) {
            if (window && box == window->frmMessage().hwnd()) {
                messages.push_back(narrow(windowText(window->frmMessage().memo())));
            }
            // Closes the box the way a user does: OK in the message box and in the overview.
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        };
        setup.jobEnded = [this](int code) { ended.push_back(code); };
        setup.warn = [this](const std::string& text) { warnings.push_back(text); };
        // The in-process logger's port is in no system map: a named port is there (one the
        // logger refuses fails when the job opens it); an empty box is still said at once.
        setup.portCheck = [](const std::string& port) {
            return port.empty() ? portProblem(port) : Status::success();
        };
    }

    // The window goes first, while the lists its callbacks write to still exist. Workers then get
    // a limited time to finish, and the last drain empties this thread's queue, so that messages
    // of this test do not reach the window of the next one, which runs in the same thread.
    void TearDown() override {
        window.reset();
        TCommThread::waitForWorkers(10000);
        drain();
        SettingsReset::TearDown();
    }

    // Builds a window from `setup` as it stands now, so fields such as `args`, `pickFile` and
    // `environment` have to be set before the call. When a window is already held, the new one is
    // built first and the assignment then destroys the old one; call window.reset() beforehand
    // where the two must not overlap.
    void open() {
        window = std::make_unique<TfrmMain>(setup);
        window->show();
        drain();
    }

    // Runs the message loop until `done` or the time is up; watches the bar as it goes.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        // Waiting has to go through this loop and not through a sleep, because the window belongs
        // to this thread and handles nothing while the thread is blocked. Each round goes through
        // drain(), which is how the bar gets sampled during a job.
        return wine_test::pumpMessagesUntil([this] { drain(); }, done, timeoutMs);
    }

    void drain() {
        wine_test::drainMessages(window.get(), [this] { watchTheBar(); });
    }

    // What the line under the bar and the taskbar show while the bar moves.
    void watchTheBar() {
        // Positions 0 and 100 are left out because the bar also rests there before and after a
        // job; 42, say, proves that it was on its way. The three flags are set and not cleared
        // again, so one sighting at any moment of the job is enough.
        const int bar = progress();
        if (bar <= 0 || bar >= 100) return;
        barMoved = true;
        if (text(idActivity).find(" left") != std::string::npos) timeLeftShown = true;
        // Both texts are read in the same sample: the percentage has to be on the owner window
        // while the main window's caption still is the plain program title.
        if (taskbarText().find('%') != std::string::npos &&
            narrow(windowText(window->hwnd())) == kProgramTitle) {
            progressOnTheTaskbar = true;
        }
    }

    // The text of the taskbar's button: its owner window's.
    std::string taskbarText() const {
        return narrow(windowText(::GetWindow(window->hwnd(), GW_OWNER)));
    }

    // Returns at once when `ended` already holds a code. A test that runs several jobs therefore
    // clears the list before starting the next one, or it would take the previous end for the new
    // one.
    bool waitForJobEnd() {
        return pumpUntil([this] { return !ended.empty(); });
    }

    // Replaces the text of the box directly, without key messages, so the name does not have to be
    // in the drop-down list.
    void typePort(const std::string& port) {
        ::SetWindowTextW(window->item(idPort), widen(port).c_str());
    }
    // Sent, not posted: the button's handler has run to its end when this returns, including any
    // question or message box it opened. Tests can therefore check `questions` and the buttons on
    // the next line without pumping.
    void click(int id) { ::SendMessageW(window->item(id), BM_CLICK, 0, 0); }
    // A zero high word and a zero LPARAM are what Windows sends for a choice from a menu, so the
    // handler runs without the menu being opened.
    void menu(int id) { ::SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    std::string text(int id) const { return narrow(windowText(window->item(id))); }
    int progress() const {
        return static_cast<int>(::SendMessageW(window->item(idProgress), PBM_GETPOS, 0, 0));
    }
    std::string status() const {
        // SB_GETTEXTW is given no buffer size, so the array must be larger than the longest status
        // text. The 300-character port name in PortFailuresSayWhy makes a text of 344 characters,
        // which fits in 512 with its terminator.
        wchar_t buffer[512] = {};
        ::SendMessageW(window->item(idStatus), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer));
        return narrow(buffer);
    }
    // IsWindowVisible also looks at the parents, so a control counts as visible here when the main
    // window is shown too.
    bool visible(int id) const { return ::IsWindowVisible(window->item(id)) != FALSE; }
    bool enabled(int id) const { return ::IsWindowEnabled(window->item(id)) != FALSE; }
    std::vector<std::string> reportTexts() const {
        std::vector<std::string> out;
        // Cuts off the time and the arrow: "12-34-56" is 8 characters and " -> " is 4, so the text
        // starts at index 12. A line shorter than that would make substr throw.
        for (const auto& line : window->frmProtocol().lines()) out.push_back(line.substr(12));
        return out;
    }
    // What the window must look like when no job runs: Update and the port box usable, Close shown
    // in the place of Cancel, and the plain caption. It holds after a finished job as well as
    // after one that was refused or not confirmed.
    void expectIdle() const {
        EXPECT_TRUE(enabled(idUpdate));
        EXPECT_TRUE(enabled(idPort));
        EXPECT_TRUE(visible(idClose));
        EXPECT_FALSE(visible(idCancel));
        EXPECT_EQ(narrow(windowText(window->hwnd())), kProgramTitle);
    }

    const fs::path& tempDir() const { return scratch.root(); }
    test::TempDir scratch;

    MainWindowSetup setup;
    std::vector<std::string> ports{"COM12"};
    bool internal = false;
    bool answerYes = true;
    std::unique_ptr<TfrmMain> window;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<std::string> warnings;  // the refusals a warning box would have shown
    std::vector<int> ended;
    bool barMoved = false;
    bool timeLeftShown = false;         // the line under the bar, while the bar moved
    bool progressOnTheTaskbar = false;  // the taskbar's text, while the bar moved
};

// Cases against the simulated loggers of the driver script.
class WindowOnWinePorts : public WindowOnWine {
  protected:
    void SetUp() override {
        WindowOnWine::SetUp();
        setup.portCheck = [](const std::string& port) { return portProblem(port); };  // COM ports
        const auto found = wine_test::ports();
        if (!found) GTEST_SKIP() << wine_test::kNeedsDriver;
        p = *found;
    }
    wine_test::Ports p;
};

TEST_F(WindowOnWinePorts, UpdatesTheLoggerToSuccessWithTheBarMoving) {
    open();
    EXPECT_EQ(text(idPort), "COM12") << "the first port is selected";
    click(idUpdate);
    // The click has returned, so the question has been answered with Yes and the job is under way.
    // The two checks below look at the window in that state, before waitForJobEnd() pumps it.
    ASSERT_EQ(questions, std::vector<std::string>{question::kSaveMeasurements});
    EXPECT_FALSE(enabled(idUpdate));
    EXPECT_TRUE(visible(idCancel));
    ASSERT_TRUE(waitForJobEnd());

    EXPECT_EQ(ended, std::vector<int>{0});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("succesfully completed."), std::string::npos) << messages[0];
    EXPECT_EQ(status(), messages[0]);
    EXPECT_EQ(progress(), 100);
    // These three flags were collected by watchTheBar() during the wait above. Once the job is
    // over the bar stands at 100 and they could not be found out any more.
    EXPECT_TRUE(barMoved);
    EXPECT_TRUE(timeLeftShown);
    EXPECT_TRUE(progressOnTheTaskbar) << "the percentage on the taskbar, the caption unchanged";
    expectIdle();
    EXPECT_EQ(taskbarText(), kProgramTitle);
    EXPECT_EQ(reportTexts().front(), "Start at serial port \"COM12\"");

    const std::string dump = wine_test::environment("VANTREL_TEST_DUMP");
    ASSERT_FALSE(dump.empty());
    // "Z:" is Wine's drive for the root of the Linux file system, where the simulated logger
    // leaves its dump. The comparison shows that the bytes reached the logger's memory, beyond the
    // window's own word for it.
    EXPECT_EQ(linesOf("Z:" + dump),
              testing_support::imageMemoryLines(window->controller().firmwareSelection()));
}

TEST_F(WindowOnWinePorts, CancelOrEscStopsTheJob) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Cancel");
        // Both lists still hold the first round's results. Without clearing, waitForJobEnd() would
        // return immediately in the Esc round and the old message would be counted again.
        ended.clear();
        messages.clear();
        open();
        click(idUpdate);
        ASSERT_TRUE(visible(idCancel));
        if (escape) {
            // Through the keyboard navigation of the message loop, as a key press arrives.
            ::PostMessageW(window->item(idCancel), WM_KEYDOWN, VK_ESCAPE, 0);
            ::PostMessageW(window->item(idCancel), WM_KEYUP, VK_ESCAPE, 0);
        } else {
            click(idCancel);
        }
        ASSERT_TRUE(waitForJobEnd());
        EXPECT_EQ(ended, std::vector<int>{20});
        EXPECT_EQ(messages, std::vector<std::string>{"Process cancelled!"});
        expectIdle();
        EXPECT_EQ(text(idActivity), "") << "nothing to tell once the job is over";
    }
}

// The calls of an exchange on the port, any of which may be the one that fails.
constexpr const char* kSerialCalls[] = {"ClearCommError", "PurgeComm", "WriteFile", "ReadFile"};

// The port diagnostics come on a line below the texts of codes 10 and 11.
TEST_F(WindowOnWinePorts, PortFailuresSayWhy) {
    struct Case {
        std::string port;
        int code;
        std::string text;
        std::string note;  // what the message adds about the logger, below the text
    };
    const std::string longName(300, 'x');
    // COM14's logger hangs up the line in the middle of the update: the logger stays in its
    // bootloader with half its firmware, and the message says so before the port's reason.
    const Case cases[] = {
        {"COM20", 10, "Aborted because serial port \"COM20\" is not ready!", ""},
        {longName, 10, "Aborted because serial port \"" + longName + "\" is not ready!", ""},
        {"COM?* <|>", 10, "Aborted because serial port \"COM?* <|>\" is not ready!", ""},
        {"COM14", 11, "Aborted because error when reading/writing to serial port!",
         text::kLeftInBootloaderIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.substr(0, 20));
        ended.clear();
        messages.clear();
        ports = {c.port};
        open();
        click(idUpdate);
        ASSERT_TRUE(waitForJobEnd());
        EXPECT_EQ(ended, std::vector<int>{c.code});
        ASSERT_EQ(messages.size(), 1u);
        const std::string first = c.text + "\r\n" + (c.note.empty() ? "" : c.note + "\r\n");
        EXPECT_EQ(messages[0].substr(0, first.size()), first) << messages[0];
        EXPECT_GT(messages[0].size(), first.size()) << "a reason below the text";
        // The serial call the device refused, with the system's words and number. Wine tells a
        // hung-up line at the next call, ClearCommError as a rule ("Not ready (error 21)").
        if (c.code == 11) {
            const std::string reason = messages[0].substr(first.size());
            const bool named = std::any_of(
                std::begin(kSerialCalls), std::end(kSerialCalls), [&](const char* call) {
                    return reason.rfind(std::string(call) + " failed: ", 0) == 0;
                });
            EXPECT_TRUE(named) << reason;
            EXPECT_NE(reason.find(" (error "), std::string::npos) << reason;
        }
        EXPECT_EQ(status(), c.text);
        expectIdle();
    }
}

// One value of the system's serial port map, as a USB serial driver writes it; removed again.
class PortMapValue {
  public:
    // The size passed for the string counts bytes and includes the terminating null: "COM12" gives
    // (5 + 1) * 2 = 12. The volatile option keeps a key created here from being written to disk.
    PortMapValue(const wchar_t* device, const std::wstring& port) : device_(device) {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", 0, nullptr,
                          REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        ::RegSetValueExW(key_, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }
    // Removes the value but leaves the key, which other values may share. As a destructor it also
    // runs when an ASSERT leaves the test early, so the made-up port does not stay in the list for
    // later tests.
    ~PortMapValue() {
        ::RegDeleteValueW(key_, device_);
        ::RegCloseKey(key_);
    }

  private:
    // The pointer is kept, not the characters, and is used again in the destructor. The name must
    // live as long as this object; a string literal does.
    const wchar_t* device_;
    HKEY key_ = nullptr;
};

// The text of a window of another process: GetWindowTextW does not ask another program's
// controls for theirs.
std::string textOf(HWND window) {
    // WM_GETTEXT is carried across the process border by the system. The call waits until the
    // other program handles the message, and a text beyond 1023 characters is cut.
    wchar_t text[1024] = {};
    ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return narrow(text);
}

// A visible top-level window of `process` with this class (and title, when given).
HWND findWindowOf(DWORD process, const wchar_t* cls, const wchar_t* title = nullptr) {
    // EnumWindows takes a plain function pointer, so the callback cannot capture. What it looks
    // for and what it found travel in this struct, whose address is passed as the LPARAM; it lives
    // on the stack until the enumeration has returned.
    struct Search {
        DWORD process;
        const wchar_t* cls;
        const wchar_t* title;
        HWND found;
    } search{process, cls, title, nullptr};
    ::EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            wchar_t cls[64] = {};
            ::GetClassNameW(w, cls, 64);
            // In this callback TRUE means go on to the next window and FALSE ends the enumeration,
            // so the first match is the one returned. Comparing the process id keeps windows of
            // the same class in other programs out, such as those of this test itself.
            if (owner != s.process || !::IsWindowVisible(w) || std::wstring(cls) != s.cls) {
                return TRUE;
            }
            if (s.title && windowText(w) != s.title) return TRUE;
            s.found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks again every 50 ms and gives up with nullptr. Sleeping without pumping is fine here because
// the awaited window belongs to another process with its own message loop.
HWND waitForWindow(DWORD process, const wchar_t* cls, const wchar_t* title = nullptr,
                   int timeoutMs = 60000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (HWND w = findWindowOf(process, cls, title)) return w;
        ::Sleep(50);
    }
    return nullptr;
}

// vantrel-update-gui.exe started as a user starts it, driven from outside by its messages: the
// port list from the registry, the real confirmation dialog, the message box.
TEST_F(WindowOnWinePorts, TheProgramListsThePortAndUpdatesTheLogger) {
    // Must be in the registry before the program starts, which is expected to find it as its
    // single port. The object stays until the end of the test, so the entry is there for the
    // program's whole run.
    const PortMapValue vcp(L"\\Device\\VCP7", widen(p.withLines));
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path exe = fs::path(self).parent_path() / "vantrel-update-gui.exe";
    // Kept in a std::wstring because CreateProcessW may write to the command line it is given; a
    // literal would not do. The quotes hold the path together when it contains spaces.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\" mf:+";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &program));
    ::CloseHandle(program.hThread);
    const DWORD id = program.dwProcessId;

    const HWND main = waitForWindow(id, L"VantrelMain");
    ASSERT_NE(main, nullptr);
    const HWND box = ::GetDlgItem(main, idPort);
    EXPECT_EQ(::SendMessageW(box, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(textOf(box), p.withLines) << "the first port is selected";

    ::PostMessageW(::GetDlgItem(main, idUpdate), BM_CLICK, 0, 0);
    // The click on Update was posted because a sent one would not return before the dialog is
    // closed, and it is this test that has to close it. The same goes for the click on Yes below.
    const HWND question = waitForWindow(id, L"#32770", L"Confirm");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(::GetDlgItem(question, IDYES)), "Yes");
    EXPECT_EQ(textOf(::GetDlgItem(question, IDNO)), "No");
    EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(question, IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON)
        << "No is the default of a question that clears the measurements";
    ::PostMessageW(::GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
    // After Yes the keyboard is on Cancel, where Enter or Space stops the job.
    const DWORD thread = ::GetWindowThreadProcessId(main, nullptr);
    HWND focus = nullptr;
    // The focus moves in the other program some time after the click on Yes, so it is polled for
    // up to 100 * 50 ms = 5 seconds. GetGUIThreadInfo is used because GetFocus reports on the
    // calling thread's own queue.
    for (int i = 0; i < 100 && focus != ::GetDlgItem(main, idCancel); ++i) {
        ::Sleep(50);
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        if (::GetGUIThreadInfo(thread, &gui)) focus = gui.hwndFocus;
    }
    EXPECT_EQ(focus, ::GetDlgItem(main, idCancel));

    // The whole update runs between Yes and this box, hence the longer limit.
    const HWND message = waitForWindow(id, L"VantrelMessage", nullptr, 120000);
    ASSERT_NE(message, nullptr);
    const HWND ok = ::FindWindowExW(message, nullptr, L"BUTTON", nullptr);
    ::PostMessageW(ok, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(ok, WM_KEYUP, VK_ESCAPE, 0);
    ::Sleep(500);
    EXPECT_TRUE(::IsWindowVisible(message)) << "Esc does not close the message box";
    const std::string text = textOf(::FindWindowExW(message, nullptr, L"EDIT", nullptr));
    EXPECT_NE(text.find("succesfully completed."), std::string::npos) << text;
    EXPECT_EQ(::SendMessageW(::GetDlgItem(main, idProgress), PBM_GETPOS, 0, 0), 100);
    ::PostMessageW(ok, BM_CLICK, 0, 0);

    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(program.hProcess, 30000), WAIT_OBJECT_0);
    // Starts as 1 so that a failed query cannot pass for a successful exit.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(program.hProcess, &exitCode);
    ::CloseHandle(program.hProcess);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(linesOf("Z:" + wine_test::environment("VANTREL_TEST_DUMP")),
              testing_support::imageMemoryLines(2));
}

TEST_F(WindowOnWine, InternalModeShowsTheReportBelowWithoutTakingTheFocus) {
    internal = true;
    // The test and the environment callback share the logger, so its memory can still be compared
    // with the image after the job has let go of it.
    auto logger = testing_support::makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    open();
    const TfrmProtocol& report = window->frmProtocol();
    EXPECT_TRUE(::IsWindowVisible(report.hwnd()));
    const ScreenRect main = frameOf(window->hwnd());
    const ScreenRect below = frameOf(report.hwnd());
    EXPECT_EQ(below.left, main.left);
    EXPECT_EQ(below.top, main.bottom());
    EXPECT_EQ(below.width, main.width);
    EXPECT_EQ(::GetWindowLongW(report.hwnd(), GWL_STYLE) & WS_SYSMENU, 0) << "no close button";
    EXPECT_NE(::GetActiveWindow(), report.hwnd());
    EXPECT_TRUE(visible(idReadInfoOnly));

    // The main window moves: the report follows.
    ::SetWindowPos(window->hwnd(), nullptr, main.left + 30, main.top - 20, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    // The main window was moved by 30 to the right and 20 up with its size unchanged. `main` still
    // holds the old frame, so the report is expected at left + 30 and at the old bottom edge - 20.
    drain();
    EXPECT_EQ(frameOf(report.hwnd()).left, main.left + 30);
    EXPECT_EQ(frameOf(report.hwnd()).top, main.bottom() - 20);

    typePort("sim");
    click(idUpdate);
    EXPECT_TRUE(questions.empty()) << "internal mode asks nothing";
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0});
    const auto lines = reportTexts();
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "Start at serial port \"sim\"");
    EXPECT_EQ(lines.back(), messages.at(0));
    EXPECT_TRUE(
        testing_support::memoryEqualsImage(*logger, window->controller().firmwareSelection()));
}

TEST_F(WindowOnWine, FileModeUpdatesFromAGoodFileAndRefusesABadOne) {
    internal = true;
    setup.args = {"f:+"};
    auto logger = testing_support::makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    const fs::path dir = tempDir();
    // A good file: image 2 with its own header, under a name with a character beyond ASCII.
    const fs::path good = dir / L"firmware-\u00e9.fw";
    {
        std::vector<std::string> lines;
        TBl3FileHeader header;
        getHeader(nullptr, 2, header);
        std::string line;
        int32_t last = 0;
        for (int32_t i = 0; i <= getLastLine(nullptr, 2); ++i) {
            accessFirmware(nullptr, 2, kOpLine, i, line, last, header);
            lines.push_back(line);
        }
        getHeader(nullptr, 2, header);
        std::ofstream out(good, std::ios::binary);
        writeFirmwareFile(out, header, lines);
    }
    const fs::path bad = dir / "bad.fw";
    std::ofstream(bad, std::ios::binary) << "not a firmware file\n";
    std::string picked;
    setup.pickFile = [&picked] { return picked; };
    open();
    EXPECT_TRUE(visible(idFile));
    EXPECT_TRUE(window->menuHasFileVersion());

    picked = pathForReading(bad.wstring());
    click(idFile);
    drain();
    EXPECT_TRUE(ended.empty()) << "no job for a bad file";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("bad.fw"), std::string::npos) << warnings[0];
    EXPECT_TRUE(messages.empty());
    expectIdle();

    messages.clear();
    picked = pathForReading(good.wstring());
    typePort("sim");
    click(idFile);
    EXPECT_TRUE(questions.empty()) << "File asks no question";
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_EQ(window->controller().firmwareSelection(), kLoadedFile);
    EXPECT_TRUE(testing_support::memoryEqualsImage(*logger, 2));
}

// With a maker's key trusted, File refuses a file that key did not sign (the keys are made by the
// real minisign in scripts/windows-test.sh), naming the missing signature; no job starts.
TEST_F(WindowOnWine, FileRefusesAFileWithoutTheSignatureOfATrustedKey) {
    const std::string signedDir = wine_test::environment("VANTREL_TEST_SIGNED");
    if (signedDir.empty()) GTEST_SKIP() << "needs minisign (scripts/windows-test.sh)";
    internal = true;
    setup.args = {"f:+"};
    setup.signature = {{readPublicKeyFile("Z:" + signedDir + "/maker.pub").value()}, false};
    setup.pickFile = [signedDir] { return "Z:" + signedDir + "/unsigned.fw"; };
    open();

    click(idFile);
    drain();
    EXPECT_TRUE(ended.empty()) << "no job for a file without its signature";
    EXPECT_TRUE(messages.empty()) << "a refusal is a warning, not the job's message";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("unsigned.fw.minisig\" not found"), std::string::npos)
        << warnings[0];
    expectIdle();
}

TEST_F(WindowOnWine, OverviewListsTheFileFirstThenTheImagesFromTheLast) {
    internal = true;
    setup.args = {"f:+"};
    const fs::path file = tempDir() / "inspected.fw";
    {
        TBl3FileHeader header;
        getHeader(nullptr, 1, header);
        std::ofstream out(file, std::ios::binary);
        // The file body is a single Intel HEX end-of-file record, so there is no data in it. That
        // is enough for the overview, which takes its row from the header.
        writeFirmwareFile(out, header, {":00000001FF"});
    }
    setup.pickFile = [&file] { return pathForReading(file.wstring()); };
    open();
    menu(idMenuFirmware);
    const auto builtIn = window->frmInfo().rows();
    ASSERT_EQ(builtIn.size(), 2u);
    const OverviewRow second = overviewRow([] {
        TBl3FileHeader h;
        getHeader(nullptr, 2, h);
        return h;
    }());
    EXPECT_EQ(builtIn[0],
              (std::vector<std::string>{second.firmware, second.version, second.platform,
                                        second.print, second.date, second.bl}));
    menu(idMenuFileVersion);
    const auto withFile = window->frmInfo().rows();
    // Row 0 is now the file, row 1 image 2 and row 2 image 1: the file has pushed the built-in
    // rows down by one, which the next check confirms on the former first row.
    ASSERT_EQ(withFile.size(), 3u);
    EXPECT_EQ(withFile[1], builtIn[0]);
    ASSERT_TRUE(window->controller().overviewFile());
    EXPECT_TRUE(window->controller().overviewFile()->lines.empty()) << "only the header is read";
}

// With the main window and its station open: a file loaded in the main window while station
// rows write another one leaves those loggers with the other one, byte for byte; the next
// station Update writes the new file and checks the logger against its header.
TEST_F(WindowOnWine, AFileLoadedInTheMainWindowReachesOnlyTheStationsNextJobs) {
    internal = true;
    setup.args = {"f:+"};
    ports = {"COM41", "COM42"};                         // the station's rows
    auto gate = std::make_shared<std::atomic<int>>(0);  // 1: a row reached it, 2: open
    std::map<std::string, std::shared_ptr<sim::SimulatedLogger>> loggers;
    for (const std::string& port : ports) {
        loggers[port] = testing_support::makeLogger();
        loggers[port]->setObserver([gate](const sim::LoggerNote& note) {
            if (!note.event || note.event->exchange != sim::Exchange::data ||
                note.event->occurrence != 100)
                return;
            int closed = 0;
            gate->compare_exchange_strong(closed, 1);
            while (gate->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    loggers["sim"] = testing_support::makeLogger();
    setup.environment = [loggers] {
        auto clock = std::make_shared<VirtualClock>();
        WorkerEnvironment env = sim::inProcessEnvironment(loggers.at("sim"), clock);
        env.openPort = [loggers, clock](const std::string& name, uint32_t,
                                        PortOpenResult*) -> PortHandle {
            return std::make_unique<sim::SimulatedPort>(loggers.at(name), clock);
        };
        return env;
    };
    const fs::path dir = tempDir();
    TBl3FileHeader headerA;
    getHeader(nullptr, 2, headerA);
    std::vector<std::string> linesA;
    for (int32_t i = 0; i <= getLastLine(nullptr, 2); ++i) {
        std::string line;
        getLine(nullptr, 2, i, line);
        linesA.push_back(line);
    }
    // File B: another version, and one data byte of its first line changed.
    TBl3FileHeader headerB = headerA;
    headerB.orv_verL = 30;
    const std::vector<std::string> linesB = testing_support::withFirstDataByteChanged(linesA);
    const auto write = [&dir](const char* name, const TBl3FileHeader& header,
                              const std::vector<std::string>& lines) {
        std::ofstream out(dir / name, std::ios::binary);
        writeFirmwareFile(out, header, lines);
        return pathForReading((dir / name).wstring());
    };
    const std::string pathA = write("a.fw", headerA, linesA);
    const std::string pathB = write("b.fw", headerB, linesB);
    const SharedFirmware fileA = loadImage(pathA).value();
    const SharedFirmware fileB = loadImage(pathB).value();
    std::string picked;
    setup.pickFile = [&picked] { return picked; };

    open();
    menu(idMenuStation);
    TfrmStation* station = window->frmStation();
    ASSERT_NE(station, nullptr);
    ASSERT_TRUE(pumpUntil([&] {
        return station->station().size() == 2 && !station->station().row(0).looking &&
               !station->station().row(1).looking;
    }));
    picked = pathA;
    ::SendMessageW(station->item(idStationFile), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return gate->load() == 1; }));

    // File B in the main window: it writes B on its own port at once.
    picked = pathB;
    typePort("sim");
    click(idFile);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(testing_support::memoryEqualsImage(*loggers["sim"], 0, fileB));
    gate->store(2);
    ASSERT_TRUE(pumpUntil([&] {
        return !station->station().jobsRunning() && station->station().row(0).exitCode &&
               station->station().row(1).exitCode;
    }));
    for (const std::string& port : ports) {
        const StationRow& row = station->station().row(*station->station().find(port));
        EXPECT_EQ(row.state, RowState::passed) << port;
        EXPECT_EQ(row.versionAfter, "1.24") << port;
        EXPECT_TRUE(testing_support::memoryEqualsImage(*loggers[port], 0, fileA))
            << port << " holds A byte for byte";
    }

    // The next station Update of the first row: B, checked against B's header (version 1.30).
    const size_t first = *station->station().find(ports[0]);
    ListView_SetItemState(station->item(idStationList), static_cast<int>(first), LVIS_SELECTED,
                          LVIS_SELECTED);
    drain();
    ::SendMessageW(station->item(idStationUpdate), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil([&] {
        return !station->station().jobsRunning() && station->station().row(first).inRun == false &&
               station->station().row(first).exitCode;
    }));
    // What the logger answers after its restart: the simulator takes B's blocks for no image of
    // its own and keeps its version; B's header only claims 1.30.
    EXPECT_EQ(station->station().row(first).versionAfter, "1.24");
    EXPECT_TRUE(testing_support::memoryEqualsImage(*loggers[ports[0]], 0, fileB));
    EXPECT_FALSE(testing_support::memoryEqualsImage(*loggers[ports[0]], 0, fileA));
}

// The hint in the empty box, the message box and the line under the bar hold their whole
// texts, at 100 % and at 150 %.
TEST_F(WindowOnWine, TextsFitAtEveryScaling) {
    ports = {};
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        // Set before open(), so that the window is laid out at this scaling from the start.
        forceDpi(dpi);
        open();
        const HWND edit = window->portEdit();
        wchar_t cue[256] = {};
        ::SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 256);
        EXPECT_EQ(narrow(cue), kNoPortHint);
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
        // The edit control's formatting rectangle is the room that text really gets, without
        // borders and margins. The width is measured with the control's own font, as another one
        // would give a different result.
        RECT room{};
        ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
        EXPECT_LE(textWidth(edit, font, cue), room.right - room.left) << "the hint is cut off";

        const HWND line = window->item(idActivity);
        const auto lineFont = reinterpret_cast<HFONT>(::SendMessageW(line, WM_GETFONT, 0, 0));
        RECT lineRoom{};
        ::GetClientRect(line, &lineRoom);
        for (const char* longest : {"Repeat 10, then formatting the measurement memory, 12:34 left",
                                    "Repeat 10, waiting for the logger to restart, 12:34 left"}) {
            EXPECT_LE(textWidth(line, lineFont, widen(longest)), lineRoom.right) << longest;
        }

        struct Case {
            std::string text;
            bool scrollBar;
        };
        const std::string note = std::string(text::kLeftInBootloaderIncomplete) + " ";
        const Case cases[] = {
            {"Process cancelled!", false},
            {"Aborted because error when reading/writing to serial port!\r\n" + note + note + note +
                 "\r\ndisconnected: the device is gone",
             false},
            {[&note] {
                 // Taller than the screen at every scaling tested (Wine's edit box wraps a
                 // longer text slowly: 300 notes cost six seconds more).
                 std::string many;
                 for (int i = 0; i < 80; ++i) many += note;
                 return many;
             }(),
             true},
        };
        TfrmMessage& box = window->frmMessage();
        for (const Case& c : cases) {
            bool fits = false;
            bool scrollBar = false;
            ScreenRect frame{};
            // showMsg() returns after the box is closed, so the measurements have to be taken in
            // this callback, while it is open. The callback then posts OK to let showMsg() return.
            // It writes to locals of this pass, which is why each pass installs a new one.
            box.shown = [&](HWND shownBox) {
                RECT memo{};
                ::GetWindowRect(box.memo(), &memo);
                fits = box.textHeight() <= memo.bottom - memo.top;
                scrollBar = (::GetWindowLongW(box.memo(), GWL_STYLE) & WS_VSCROLL) != 0;
                frame = frameOf(shownBox);
                ::PostMessageW(shownBox, WM_COMMAND, IDOK, 0);
            };
            const ScreenRect main = frameOf(window->hwnd());
            box.showMsg(c.text, main.left, main.top, main.width, main.height);
            EXPECT_EQ(fits, !c.scrollBar) << c.text.substr(0, 30);
            EXPECT_EQ(scrollBar, c.scrollBar) << c.text.substr(0, 30);
            // 10 above the main window's bottom edge while the screen has room, else on it.
            const ScreenRect work = workAreaOf(window->hwnd());
            EXPECT_EQ(frame.bottom(), c.scrollBar ? work.bottom() : main.bottom() - 10);
            EXPECT_GE(frame.top, work.top);
        }
        // Destroyed before the next round, so that no window laid out for the old scaling is alive
        // when the new one is forced.
        window.reset();
    }
    // The forced scaling is not tied to a window, so it is lifted here for the tests that follow.
    // The checks in the loop are EXPECTs, so a failed one does not skip this line.
    forceDpi(0);
}

TEST_F(WindowOnWine, AnEmptyPortBoxIsSaidWithoutTheQuestion) {
    ports = {};
    setup.args = {"mf:+"};
    open();
    EXPECT_EQ(status(), "F");
    click(idUpdate);
    EXPECT_TRUE(questions.empty()) << "nothing to ask about";
    // The code is there without any pumping: the empty box is turned down during the click itself,
    // with the message of a port that is not ready.
    EXPECT_EQ(ended, std::vector<int>{10});
    EXPECT_EQ(messages, std::vector<std::string>{"Aborted because serial port \"\" is not "
                                                 "ready!\r\n" +
                                                 std::string(kNoPortHint)});
    expectIdle();

    // A named port: the question, and No starts nothing.
    ended.clear();
    typePort("COM12");
    answerYes = false;
    click(idUpdate);
    // With the argument "mf:+" the question is the one about clearing the measurements, where a
    // window without it asks kSaveMeasurements.
    EXPECT_EQ(questions, std::vector<std::string>{question::kClearsMeasurements});
    EXPECT_TRUE(ended.empty()) << "No starts nothing";
    expectIdle();
}

// A port named with escape sequences: the message box, the status bar and the report show it
// escaped, as every view does.
TEST_F(WindowOnWine, APortNameWithEscapeSequencesShowsEscaped) {
    setup.portCheck = [](const std::string& port) {
        return Status::failure(err::kPortNotReady, "not found: " + port);
    };
    open();
    typePort(std::string(test::kHostileName));
    click(idUpdate);
    EXPECT_EQ(ended, std::vector<int>{10});
    const std::string shown(test::kHostileNameShown);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Aborted because serial port \"" + shown + "\" is not ready!\r\n" +
                               "not found: " + shown);
    EXPECT_NE(status().find(shown), std::string::npos) << status();
    ASSERT_FALSE(reportTexts().empty());
    EXPECT_NE(reportTexts().front().find(shown), std::string::npos) << reportTexts().front();
}

// A port that goes away leaves the box empty, and nothing is dropped down over the window.
TEST_F(WindowOnWine, ARemovedPortLeavesTheBox) {
    open();
    ASSERT_EQ(text(idPort), "COM12");
    ports = {};
    // The list is emptied first and the notification sent afterwards, so the window finds no port
    // when it looks again. Sending means it has been handled on return, and the checks below need
    // no drain.
    DEV_BROADCAST_HDR header{};
    header.dbch_size = sizeof header;
    header.dbch_devicetype = DBT_DEVTYP_PORT;
    ::SetForegroundWindow(window->hwnd());
    ::SendMessageW(window->hwnd(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                   reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(text(idPort), "");
    EXPECT_FALSE(::SendMessageW(window->item(idPort), CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(WindowOnWine, EnterInThePortBoxStartsTheUpdate) {
    auto logger = testing_support::makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    open();
    typePort("sim");
    ::SetForegroundWindow(window->hwnd());
    ::SetFocus(window->portEdit());
    ::PostMessageW(window->portEdit(), WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(window->portEdit(), WM_KEYUP, VK_RETURN, 0);
    // The keys were posted so that they pass through the message loop and its keyboard navigation,
    // as real ones do; keys sent straight to the edit control would go round it. The drain
    // delivers them, which asks the question and starts the job.
    drain();
    EXPECT_EQ(questions, std::vector<std::string>{question::kSaveMeasurements});
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0});
}

// A network port typed once is offered again, in the registry key the window is given.
TEST_F(WindowOnWine, ATypedPortIsOfferedAgainAfterARestart) {
    // A key for this test alone, deleted before and after. Entries left over from a run that broke
    // off would otherwise add ports to the list, and the count of 1 below would fail.
    const std::wstring key = L"Software\\Brennet\\vantrel-update-gui-test";
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    auto logger = testing_support::makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    setup.settingsKey = key;
    ports = {};
    open();
    typePort("rfc2217://plant-7:2217");
    click(idUpdate);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0});
    // Stands for the end of the program. The first window is gone completely before the second is
    // built, so the port can reach the new one through the registry key alone.
    window.reset();
    drain();

    open();
    EXPECT_EQ(::SendMessageW(window->item(idPort), CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(text(idPort), "rfc2217://plant-7:2217") << "no USB port: the last one typed";
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(WindowOnWine, CloseDuringAJobAsksAndNoKeepsTheJob) {
    auto logger = testing_support::makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    open();
    ::SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(questions.empty()) << "idle: closes without a question";
    // WM_CLOSE has destroyed the Win32 window, while the TfrmMain object is still held; the next
    // open() replaces it.
    EXPECT_FALSE(::IsWindow(window->hwnd()));

    questions.clear();
    open();
    typePort("sim");
    click(idUpdate);
    // Changed after the click, because the question before the update needed a Yes to start the
    // job. From here the answer is No, meant for the question about closing, which is therefore
    // the last one in the list.
    answerYes = false;
    ::SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(questions.back(), question::kCloseDuringJob);
    EXPECT_TRUE(::IsWindow(window->hwnd()));
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_EQ(ended, std::vector<int>{0}) << "the job went on";
}

}  // namespace
}  // namespace vantrel::win32
