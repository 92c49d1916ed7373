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
        WorkerClass = &workerOf<TVantrelCommThread>;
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

    test::TempDir scratch;
    StationWindowSetup setup;
    std::vector<std::string> stationPorts;
    std::string hangsUp;
    std::vector<std::string> present;
    std::unique_ptr<TfrmStation> window;
    std::vector<std::string> questions;
    std::map<std::string, int> ended;
};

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
    EXPECT_EQ(questions, std::vector<std::string>{question::kSaveMeasurements});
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
    // The selected row's message says what went wrong.
    ListView_SetItemState(window->item(idStationList), rowOf(faulty), LVIS_SELECTED, LVIS_SELECTED);
    drain();
    EXPECT_EQ(text(idStationMessage)
                  .rfind("Aborted because the logger transmitted an invalid answer!", 0),
              0u)
        << text(idStationMessage);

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
