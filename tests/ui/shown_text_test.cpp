// Texts from outside as every view shows them: the one function, and the texts of the job logic,
// the station's rows and log, the inventory and the overview that take their names from outside.
#include "ui/shown_text.hpp"

#include <gtest/gtest.h>

#include "firmware/catalogue.hpp"
#include "link/eorv.hpp"
#include "support/hostile_texts.hpp"
#include "ui/firmware_overview.hpp"
#include "ui/inventory.hpp"
#include "ui/job_controller.hpp"
#include "ui/station.hpp"
#include "ui/station_log.hpp"

namespace vantrel {
namespace {

using test::kHostileName;
using test::kHostileNameShown;
using test::kHostileTexts;

// No byte that a terminal or a window takes as a command: no C0 control, no DEL.
bool holdsNoControl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

TEST(ShownText, EscapesWhatActsOnAScreenAndReplacesWhatIsNoUtf8) {
    for (const auto& t : kHostileTexts) {
        const std::string shown = shownText(t.raw);
        EXPECT_EQ(shown, t.shown) << t.what;
        EXPECT_EQ(shownText(shown), shown) << t.what << ": escaped once is escaped for good";
    }
}

TEST(ShownText, KeepsTheLineBreaksOfAMessageOfOurOwnWhenAsked) {
    EXPECT_EQ(shownText("a\r\nb\nc\rd\x1b[2J", LineBreaks::kept), "a\r\nb\nc\\rd\\x1b[2J");
    for (const auto& t : kHostileTexts) {
        EXPECT_TRUE(holdsNoControl(shownText(t.raw))) << t.what;
    }
}

// A front end that records what the job logic shows.
class TextsView : public JobView {
  public:
    void addReportLine(const std::string& line) override { shown.push_back(line); }
    void clearReport() override {}
    void setStatus(const std::string& text) override { shown.push_back(text); }
    void showInfo(const std::string& text) override { shown.push_back(text); }
    void ask(const std::string&, std::function<void(bool)> reply) override { reply(true); }
    void setProgress(int) override {}
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool) override {}
    void startTimer(int, std::function<void()>) override {}
    std::string portText() const override { return port; }

    std::string port = "ttyUSB0";
    std::vector<std::string> shown;
};

// The two ways a name reaches the job logic's texts before any worker runs: the port a look
// refuses, and the file that cannot be loaded.
TEST(ShownText, TheJobLogicShowsPortAndFileNamesEscaped) {
    TextsView view;
    JobController controller(view);
    view.port = std::string(kHostileName);
    controller.setPortCheck([](const std::string& port) {
        return Status::failure(err::kPortNotReady, "no such port: " + port);
    });
    EXPECT_FALSE(controller.updateClicked());
    controller.setPortCheck({});
    view.port = "ttyUSB0";
    EXPECT_FALSE(controller.fileClicked(std::string(kHostileName)));

    ASSERT_FALSE(view.shown.empty());
    int naming = 0;
    for (std::string text : view.shown) {
        naming += text.find(kHostileNameShown) != std::string::npos;
        // A message's own line breaks are the only controls in it.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
        EXPECT_TRUE(holdsNoControl(text)) << text;
    }
    EXPECT_GE(naming, 6) << "report, status and message of the port and of the file";
}

TEST(ShownText, StationRowsAndTheirLogShowThePortEscaped) {
    StationRow row;
    row.port = std::string(kHostileName);
    row.loggerClass = "Vantrel";
    EXPECT_EQ(rowSummary(row), std::string(kHostileNameShown) + ", Vantrel, waiting");
    EXPECT_NE(reportCaption(row).find(kHostileNameShown), std::string::npos);

    LogEntry entry;
    entry.port = std::string(kHostileName);
    entry.result = "Aborted because serial port \"" + entry.port + "\" is not ready!";
    entry.firmware = "Firmware file \"" + std::string(kHostileTexts[4].raw) + "\": not signed";
    const std::string line = csvLine(entry);
    EXPECT_TRUE(holdsNoControl(line)) << line;
    EXPECT_NE(line.find("," + std::string(kHostileNameShown) + ","), std::string::npos) << line;
}

TEST(ShownText, TheInventoryAndTheOverviewShowTheirFreeTextsEscaped) {
    InventoryRow row;
    row.port = std::string(kHostileName);
    row.reason = "in use by " + std::string(kHostileName);
    const std::string table =
        inventoryTable({inventoryRow(row.port, {}, 10, row.reason, nullptr)}, kNoFirmware);
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
    EXPECT_NE(table.find(kHostileNameShown), std::string::npos) << table;

    LoadedImage file;
    getHeader(nullptr, 1, file.header);
    file.header.orv_date = std::string(kHostileName);
    const auto rows = firmwareOverview(std::make_shared<const LoadedImage>(file));
    EXPECT_EQ(rows.front().date, kHostileNameShown);
}

}  // namespace
}  // namespace vantrel
