// The Win32 station window under Wine, in-process and driven by its own messages, against the
// simulated loggers of scripts/windows-test.sh reached as COM ports: four at once with one
// faulty, and a logger that appears in automatic mode and hangs up in the middle of its update.
// <windows.h> comes before the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui_win32/station_report.hpp"
#include "gui_win32/station_window.hpp"
#include "gui_win32/wide.hpp"
#include "link/eorv.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"
#include "ui/texts.hpp"
#include "windows/message_pump.hpp"
#include "windows/wine_ports.hpp"

namespace vantrel::win32 {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) out.push_back(part);
    return out;
}

class StationOnWine : public testing_support::SettingsReset {
  protected:
    void SetUp() override {
        SettingsReset::SetUp();
        INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        ASSERT_TRUE(::InitCommonControlsEx(&init));
        stationPorts = split(wine_test::environment("VANTREL_TEST_STATION_PORTS"), ',');
        hangsUp = wine_test::environment("VANTREL_TEST_PORT_HANGS_UP");
        if (stationPorts.size() != 4 || hangsUp.empty()) GTEST_SKIP() << wine_test::kNeedsDriver;
        setup.ports = [this] { return present; };
        setup.answer = [this](const std::string& question) {
            questions.push_back(question);
            return true;
        };
        setup.jobEnded = [this](const std::string& port, int code) { ended[port] = code; };
        setup.settleMs = 100;
    }
    void TearDown() override {
        window.reset();
        TCommThread::waitForWorkers(10000);
        drain();
        SettingsReset::TearDown();
    }
    void open() {
        window = std::make_unique<TfrmStation>(setup);
        window->show();
        drain();
    }
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        return wine_test::pumpMessagesUntil([this] { drain(); }, done, timeoutMs);
    }
    void drain() { wine_test::drainMessages(window.get()); }
    // What the system sends when a port arrives or goes.
    void portsChange(std::vector<std::string> now) {
        present = std::move(now);
        DEV_BROADCAST_HDR header{sizeof header, DBT_DEVTYP_PORT, 0};
        ::SendMessageW(window->hwnd(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                       reinterpret_cast<LPARAM>(&header));
    }
    // The list row of `port` (-1 when it has none).
    int rowOf(const std::string& port) const {
        for (int i = 0; i < static_cast<int>(window->station().size()); ++i) {
            if (window->cellText(i, colPort) == port) return i;
        }
        return -1;
    }
    std::string text(int id) const { return narrow(windowText(window->item(id))); }
    void select(const std::string& port) {
        ListView_SetItemState(window->item(idStationList), rowOf(port),
                              LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        drain();
    }
    // The report lines of `port`'s row as its report window shows them.
    std::string reportOf(const std::string& port) const {
        std::string text;
        for (const auto& line : window->station().row(static_cast<size_t>(rowOf(port))).report)
            text += (text.empty() ? "" : "\r\n") + line;
        return text;
    }

    test::TempDir scratch;
    StationWindowSetup setup;
    std::vector<std::string> stationPorts;
    std::string hangsUp;
    std::vector<std::string> present;
    std::unique_ptr<TfrmStation> window;
    std::vector<std::string> questions;
    std::map<std::string, int> ended;
};

// At 100 % and 150 % the controls above the list keep apart and every check box shows its
// whole caption (at 150 % they once ran into each other and into the counters).
TEST_F(StationOnWine, TheControlsAboveTheListFitAtEveryScaling) {
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        forceDpi(dpi);
        open();
        const int ids[] = {idStationUpdateAll, idStationCancelAll,    idStationFile,
                           idStationAuto,      idStationOnlyOutdated, idStationCounters};
        std::vector<std::pair<int, RECT>> shown;
        for (const int id : ids) {
            if (!::IsWindowVisible(window->item(id))) continue;
            RECT r{};
            ::GetWindowRect(window->item(id), &r);
            shown.emplace_back(id, r);
        }
        for (size_t i = 0; i < shown.size(); ++i) {
            for (size_t j = i + 1; j < shown.size(); ++j) {
                RECT both{};
                EXPECT_FALSE(::IntersectRect(&both, &shown[i].second, &shown[j].second))
                    << shown[i].first << " and " << shown[j].first << " overlap";
            }
        }
        for (const int id : {idStationAuto, idStationOnlyOutdated}) {
            const HWND box = window->item(id);
            const auto font = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
            std::wstring caption = windowText(box);
            std::erase(caption, L'&');
            RECT room{};
            ::GetClientRect(box, &room);
            EXPECT_LE(textWidth(box, font, caption) + ::GetSystemMetrics(SM_CXMENUCHECK),
                      room.right)
                << narrow(caption);
        }
        window.reset();
    }
    forceDpi(0);
}

// The keyboard leaves the row's message box with Tab as it came: a read-only multi-line box
// would take the Tab itself and keep the focus.
TEST_F(StationOnWine, TabLeavesTheMessageBox) {
    open();
    const HWND message = window->item(idStationMessage);
    ::SetFocus(message);
    ASSERT_EQ(::GetFocus(), message);
    MSG tab{message, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    window->dispatchMessage(tab);
    drain();
    EXPECT_NE(::GetFocus(), message);
    EXPECT_TRUE(::IsChild(window->hwnd(), ::GetFocus()));
}

// After a question box (or another program) had the keyboard, it is back on the control that had
// it: Update all, Yes, then Tab or Space must start from Update all, not from the window.
TEST_F(StationOnWine, TheKeyboardComesBackToItsControlAfterAnotherWindow) {
    open();
    const HWND autoUpdate = window->item(idStationAuto);
    ::SetFocus(autoUpdate);
    ASSERT_EQ(::GetFocus(), autoUpdate);
    const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                         0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ::SetActiveWindow(other);
    drain();
    ASSERT_NE(::GetFocus(), autoUpdate);
    ::DestroyWindow(other);
    ::SetActiveWindow(window->hwnd());
    drain();
    EXPECT_EQ(::GetFocus(), autoUpdate);
}

TEST_F(StationOnWine, FourLoggersAtOnceThreePassAndTheFaultyOneFailsAlone) {
    setup.options.ports = stationPorts;  // the last one's logger has a lasting fault
    setup.options.logPath = scratch.path("station.csv");
    open();
    // Each row reads its logger first and says what an update would do, touching nothing.
    ASSERT_TRUE(pumpUntil([this] {
        for (const auto& port : stationPorts) {
            if (window->cellText(rowOf(port), colState) != "update available") return false;
        }
        return true;
    }));
    ::SendMessageW(window->item(idStationUpdateAll), BM_CLICK, 0, 0);
    EXPECT_EQ(questions, std::vector<std::string>{std::string("Update all writes 4 loggers.\r\n") +
                                                  question::kSaveMeasurements});
    EXPECT_EQ(text(idStationCounters), "Passed: 0   Failed: 0   Running: 4");
    ASSERT_TRUE(pumpUntil([this] { return ended.size() == 4; }));

    const std::vector<std::string> dumps =
        split(wine_test::environment("VANTREL_TEST_STATION_DUMPS"), ',');
    ASSERT_EQ(dumps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ended[stationPorts[i]], 0) << stationPorts[i];
        EXPECT_EQ(window->cellText(rowOf(stationPorts[i]), colState), "passed");
        EXPECT_EQ(window->cellText(rowOf(stationPorts[i]), colVersion), "1.16 \u2192 1.24");
        EXPECT_EQ(linesOf("Z:" + dumps[i]), testing_support::imageMemoryLines(2));
    }
    const std::string faulty = stationPorts[3];
    EXPECT_EQ(ended[faulty], 46);
    EXPECT_EQ(window->cellText(rowOf(faulty), colState), "failed");
    EXPECT_EQ(text(idStationCounters), "Passed: 3   Failed: 1   Running: 0");
    // Each row, selected, is drawn as the station answers it: what went wrong with the faulty
    // one, the buttons that act on it.
    for (const auto& port : stationPorts) {
        select(port);
        const RowControls c = window->station().controls(static_cast<size_t>(rowOf(port)));
        EXPECT_EQ(text(idStationMessage), narrow(displayText(c.message))) << port;
        EXPECT_EQ(::IsWindowEnabled(window->item(idStationUpdate)) != FALSE, c.update) << port;
        EXPECT_EQ(::IsWindowEnabled(window->item(idStationCancel)) != FALSE, c.cancel) << port;
        EXPECT_EQ(::IsWindowEnabled(window->item(idStationReport)) != FALSE, c.report) << port;
    }
    EXPECT_FALSE(window->station().controls(static_cast<size_t>(rowOf(faulty))).message.empty());
    const StationControls c = window->station().controls();
    EXPECT_EQ(::IsWindowEnabled(window->item(idStationUpdateAll)) != FALSE, c.updateAll);
    EXPECT_EQ(::IsWindowEnabled(window->item(idStationCancelAll)) != FALSE, c.cancelAll);

    const auto lines = linesOf(scratch.path("station.csv"));
    ASSERT_EQ(lines.size(), 5u);
    std::map<std::string, std::string> codes;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto fields = split(lines[i], ',');
        ASSERT_GE(fields.size(), 9u) << lines[i];
        // Counted from the end (a message may hold commas): exit code, duration, firmware.
        codes[fields[1]] = fields[fields.size() - 3];
    }
    EXPECT_EQ(codes, (std::map<std::string, std::string>{{stationPorts[0], "0"},
                                                         {stationPorts[1], "0"},
                                                         {stationPorts[2], "0"},
                                                         {faulty, "46"}}));
}

TEST_F(StationOnWine, AutomaticModeUpdatesAnArrivingLoggerAndAHangUpEndsItsRowWith11) {
    setup.options.autoUpdate = true;
    open();
    EXPECT_EQ(::SendMessageW(window->item(idStationAuto), BM_GETCHECK, 0, 0), BST_CHECKED);
    portsChange({hangsUp});  // its logger hangs up the line at the fifth data line
    ASSERT_EQ(rowOf(hangsUp), 0);
    ASSERT_TRUE(pumpUntil([this] { return ended.count(hangsUp) == 1; }));
    EXPECT_TRUE(questions.empty()) << "no question in automatic mode";
    EXPECT_EQ(ended[hangsUp], err::kPortIo);
    portsChange({});
    ASSERT_EQ(rowOf(hangsUp), 0) << "a logger that failed stays in sight";
    EXPECT_EQ(window->cellText(0, colState), "failed");
}

// A row's report is a frame window of its own, owned by the station so that it stays above it,
// placed clear of the station's title bar, and it stays with its row: the row of COM2, whose
// name is part of COM21's, changes without touching COM21's report.
TEST_F(StationOnWine, ARowsReportIsAFrameWindowBesideTheStationThatStaysWithItsRow) {
    const std::string longer = stationPorts[0];
    const std::string shorter = longer.substr(0, longer.size() - 1);  // no logger behind it
    present = {shorter, longer};
    open();
    ASSERT_TRUE(pumpUntil([this] {
        for (size_t i = 0; i < window->station().size(); ++i) {
            if (window->station().row(i).inRun) return false;
        }
        return true;
    }));
    select(longer);
    ::SendMessageW(window->item(idStationReport), BM_CLICK, 0, 0);
    drain();
    ASSERT_NE(window->report(), nullptr);
    HWND report = window->report()->hwnd();
    const auto caption = [report] { return narrow(windowText(report)); };
    const auto shown = [this] { return narrow(windowText(window->report()->text())); };
    EXPECT_TRUE(::IsWindowVisible(report));
    EXPECT_EQ(::GetFocus(), window->report()->text()) << "the keyboard is in the report";
    EXPECT_EQ(caption(), "Report \u2013 " + longer);
    EXPECT_EQ(::GetWindowLongW(report, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(::GetWindow(report, GW_OWNER), window->hwnd());
    POINT stationClient{0, 0};
    ::ClientToScreen(window->hwnd(), &stationClient);
    RECT frame{};
    ::GetWindowRect(report, &frame);
    EXPECT_GE(frame.top, stationClient.y) << "the station's title bar stays in sight";
    EXPECT_EQ(shown(), reportOf(longer));
    ASSERT_NE(reportOf(shorter), reportOf(longer));

    // The other row, selected, runs a job: the report stays with its own row.
    select(shorter);
    ASSERT_TRUE(window->station().updateClicked(static_cast<size_t>(rowOf(shorter))));
    ASSERT_TRUE(pumpUntil([&] { return ended.count(shorter) == 1; }));
    EXPECT_EQ(caption(), "Report \u2013 " + longer);
    EXPECT_EQ(shown(), reportOf(longer));

    // Its own row's job (however it ends): drawn again as it goes, the newest line in view.
    ASSERT_TRUE(window->station().updateClicked(static_cast<size_t>(rowOf(longer))));
    ASSERT_TRUE(pumpUntil([&] { return ended.count(longer) == 1; }));
    EXPECT_EQ(shown(), reportOf(longer));
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    ::GetScrollInfo(window->report()->text(), SB_VERT, &scroll);
    EXPECT_GT(scroll.nPos + static_cast<int>(scroll.nPage), scroll.nMax);

    // Esc closes it, as it closes a dialog.
    ::PostMessageW(window->report()->text(), WM_KEYDOWN, VK_ESCAPE, 0);
    drain();
    EXPECT_FALSE(::IsWindowVisible(report));
}

// Ports the user names in the window: typed in the Port field or read from a site's list.
TEST_F(StationOnWine, APortTypedOrFromASitesListGetsARowAndABadOneIsSaid) {
    const std::string list = scratch.write("site.txt", stationPorts[1] + "\r\n");
    setup.pickPortList = [list] { return list; };
    std::vector<std::string> refused;
    setup.showRefusal = [&refused](const std::string& problem) { refused.push_back(problem); };
    open();
    ::SetWindowTextW(window->item(idStationPort), widen(stationPorts[0]).c_str());
    ::SendMessageW(window->item(idStationAddPort), BM_CLICK, 0, 0);
    EXPECT_EQ(text(idStationPort), "");
    ::SendMessageW(window->item(idStationPortList), BM_CLICK, 0, 0);
    ASSERT_EQ(rowOf(stationPorts[0]), 0);
    ASSERT_EQ(rowOf(stationPorts[1]), 1);
    EXPECT_TRUE(pumpUntil(
        [this] {
            return window->cellText(0, colClass) == "Vantrel" &&
                   window->cellText(1, colClass) == "Vantrel";
        },
        30000))
        << "each row reads its logger";

    ::SetWindowTextW(window->item(idStationPort), L"10.0.0.7:4001");
    ::SendMessageW(window->item(idStationAddPort), BM_CLICK, 0, 0);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("did you mean socket://10.0.0.7:4001"), std::string::npos)
        << refused[0];
    EXPECT_EQ(window->station().size(), 2u);
    EXPECT_TRUE(questions.empty()) << "a look asks nothing";
}

}  // namespace
}  // namespace vantrel::win32
