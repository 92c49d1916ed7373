// The one table of endings, the time stamps of scripts' output, and the whole-file check of a
// chosen firmware file.
#include "ui/texts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "support/temp_dir.hpp"
#include "firmware/firmware_check.hpp"

namespace vantrel {
namespace {

TEST(EndingCodes, AreUniqueInOrderAndEachExplained) {
    int previous = -1;
    for (const EndingCode& row : endingCodes()) {
        EXPECT_GT(row.code, previous);
        previous = row.code;
        ASSERT_NE(row.exitMeaning, nullptr);
        EXPECT_FALSE(std::string(row.exitMeaning).empty()) << row.code;
        EXPECT_EQ(exitStatusFor(row.code), row.code);
    }
    EXPECT_EQ(exitStatusFor(99), exitcode::kFatal);
}

TEST(EndingCodes, TheReadmeShowsTheTableAsTheProgramHasIt) {
    std::ifstream readme(VANTREL_SOURCE_DIR "/README.md");
    if (!readme) GTEST_SKIP() << "no source tree here (a cross build's test under Wine)";
    std::stringstream text;
    text << readme.rdbuf();
    EXPECT_NE(text.str().find(exitCodesMarkdown()), std::string::npos)
        << "README.md must hold this table:\n"
        << exitCodesMarkdown();
}

TEST(IsoTimestamp, CarriesTheZoneOffset) {
    std::tm utc{};
    utc.tm_year = 126, utc.tm_mon = 11, utc.tm_mday = 31, utc.tm_hour = 23, utc.tm_min = 30,
    utc.tm_sec = 5;
    std::tm ahead = utc;  // 1 h 30 min ahead: already the next year there
    ahead.tm_year = 127, ahead.tm_mon = 0, ahead.tm_mday = 1, ahead.tm_hour = 1, ahead.tm_min = 0;
    std::tm behind = utc;
    behind.tm_hour = 20, behind.tm_min = 0;
    EXPECT_EQ(isoTimestamp(utc, utc), "2026-12-31T23:30:05+00:00");
    EXPECT_EQ(isoTimestamp(ahead, utc), "2027-01-01T01:00:05+01:30");
    EXPECT_EQ(isoTimestamp(behind, utc), "2026-12-31T20:00:05-03:30");
}

// Eight header lines, then `records`.
std::string firmwareText(const std::string& bootloader, const std::string& records) {
    return "bootloader=" + bootloader +
           "\r\nbootloader "
           "version=0\r\nclass=26151\r\nversionH=1\r\nversionL=24\r\nplatform=23\r\nprint=49\r\n"
           "date=17.08.2022 15:54:16\r\n" +
           records;
}

const std::string kRecord = ":40024000" + std::string(128, '0') + "7E";  // a valid 64-byte record
const std::string kEnd = ":00000001FF\r\n";

struct FileCase {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
};

class ChosenFile : public testing::TestWithParam<FileCase> {
  protected:
    test::TempDir dir;
    void SetUp() override {
        FirmwareLines.clear();
        gFirmware = kNoFirmware;
    }
};

TEST_P(ChosenFile, IsCheckedWholeBeforeItIsUsed) {
    const std::string path = dir.write("x.fw", GetParam().text);
    if (!GetParam().error) {
        ASSERT_NO_THROW(loadCheckedFirmware(path));
        EXPECT_EQ(gFirmware, kLoadedFile);
        EXPECT_EQ(FirmwareLines.back(), ":00000001FF");
        return;
    }
    try {
        loadCheckedFirmware(path);
        FAIL() << "accepted";
    } catch (const FirmwareFileError& e) {
        EXPECT_EQ(e.what(), "\"" + path + "\" " + GetParam().error);
    }
    EXPECT_TRUE(FirmwareLines.empty());
    EXPECT_EQ(gFirmware, kNoFirmware);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChosenFile,
    testing::Values(
        FileCase{"Good", firmwareText("3", kRecord + "\r\n" + kEnd), nullptr},
        FileCase{"HeaderError",
                 firmwareText("3", "").replace(36, 5, "Class") + kRecord + "\r\n" + kEnd,
                 "line 3: \"class\" expected, found \"Class\""},
        FileCase{"NoBootloaderGeneration", firmwareText("4", kRecord + "\r\n" + kEnd),
                 "line 1: \"bootloader\" must be 2 or 3"},
        FileCase{"BadChecksum",
                 firmwareText("3", kRecord + "\r\n" + kRecord.substr(0, 137) + "7F\r\n" + kEnd),
                 "line 10: no valid hex record (length or checksum)"},
        FileCase{"LowerCase",
                 firmwareText("3", ":40024000" + std::string(128, 'a') + "7E\r\n" + kEnd),
                 "line 9: a character that is no upper-case hex digit"},
        FileCase{"EmptyLineBetween", firmwareText("3", kRecord + "\r\n\r\n" + kEnd),
                 "line 10: an empty line where a hex record belongs"},
        FileCase{"Truncated", firmwareText("3", kRecord + "\r\n" + kRecord.substr(0, 60)),
                 "line 10: the last line must be the end record \":00000001FF\""},
        FileCase{"BlankAfterTheEnd", firmwareText("3", kRecord + "\r\n" + kEnd + "\r\n"),
                 "line 11: the last line must be the end record \":00000001FF\""},
        FileCase{"OnlyTheEnd", firmwareText("3", kEnd),
                 "line 9: at least one hex record and the end record \":00000001FF\" must follow "
                 "the header"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
