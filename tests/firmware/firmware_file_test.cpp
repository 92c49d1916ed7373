#include "firmware/firmware_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using test::TempDir;

const std::string kHeaderText =
    "bootloader=3\r\nbootloader version=0\r\nclass=26151\r\nversionH=1\r\nversionL=24\r\n"
    "platform=23\r\nprint=49\r\ndate=17.08.2022 15:54:16\r\n";
const TBl3FileHeader kHeader{26151, 1, 24, 23, 49, "17.08.2022 15:54:16", 3, 0};
const std::string kEnd = ":00000001FF";

class FirmwareFileTest : public ::testing::Test {
  protected:
    std::string errorOf(const std::string& path) {
        try {
            readFirmwareFile(path);
        } catch (const FirmwareFileError& error) {
            return error.what();
        }
        return "no error";
    }

    TempDir dir;
};

TEST_F(FirmwareFileTest, RefusesFilesThatCannotBeUsed) {
    const std::string missing = dir.path("missing.fw");
    const std::string directory = dir.path("folder.fw");
    std::filesystem::create_directory(directory);
    const std::string binary =
        dir.write("binary.fw", kHeaderText + ":00" + std::string(1, '\0') + "000001FF\r\n");
    const std::string badHeader = dir.write("header.fw",
                                            "bootloader=3\nbootloader version=0\n"
                                            "Class=26151\n");
    // Sparse files: nothing is written, and the size check comes before any reading.
    const std::string large = dir.path("large.fw");
    const std::string limit = dir.path("limit.fw");
    {
        std::ofstream{large};
        std::ofstream{limit};
    }
    std::filesystem::resize_file(large, kMaxFirmwareFileSize + 1);
    std::filesystem::resize_file(limit, kMaxFirmwareFileSize);

    struct Case {
        std::string path;
        std::string what;
    };
    const Case cases[] = {
        {missing, "cannot read \"" + missing + "\": No such file or directory"},
        {directory, "cannot read \"" + directory + "\": Is a directory"},
        {binary, "\"" + binary + "\" is not a text file"},
        {large, "\"" + large + "\" is larger than 16 MiB"},
        // exactly at the limit the size passes and the zeros are found
        {limit, "\"" + limit + "\" is not a text file"},
        {badHeader, "\"" + badHeader + "\" line 3: \"class\" expected, found \"Class\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorOf(c.path), c.what);
        EXPECT_THROW(readFirmwareHeaderFile(c.path), FirmwareFileError);
    }
}

TEST_F(FirmwareFileTest, LineList) {
    struct Case {
        const char* name;
        std::string records;  // the text after the header
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", ":40AB\r\n" + kEnd + "\r\n", {":40AB", kEnd}},
        {"lf", ":40AB\n" + kEnd + "\n", {":40AB", kEnd}},
        {"no final line end", ":40AB\r\n" + kEnd, {":40AB", kEnd}},
        {"trailing blank line kept", kEnd + "\r\n\r\n", {kEnd, ""}},
        {"empty lines inside kept", ":40AB\r\n\r\n" + kEnd + "\r\n", {":40AB", "", kEnd}},
        {"lower-case hex kept", ":40ab\r\n" + kEnd + "\r\n", {":40ab", kEnd}},
        {"every line with '=' dropped", "note=x\r\n" + kEnd + "\r\n", {kEnd}},
        {"no records", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareFile file = readFirmwareFile(dir.write("x.fw", kHeaderText + c.records));
        EXPECT_EQ(file.header, kHeader);
        EXPECT_EQ(file.lines, c.lines);
    }
}

// With only seven header lines the first record is read as the date line; it has no '=', so
// it gives an empty date and stays in the line list.
TEST_F(FirmwareFileTest, SevenHeaderLinesKeepTheFirstRecord) {
    const std::string text =
        kHeaderText.substr(0, kHeaderText.find("date=")) + ":40AB\r\n" + kEnd + "\r\n";
    const FirmwareFile file = readFirmwareFile(dir.write("x.fw", text));
    EXPECT_EQ(file.header.orv_date, "");
    EXPECT_EQ(file.lines, (std::vector<std::string>{":40AB", kEnd}));
}

TEST_F(FirmwareFileTest, HeaderOnly) {
    EXPECT_EQ(readFirmwareHeaderFile(dir.write("x.fw", kHeaderText + kEnd + "\r\n")), kHeader);
}

TEST(WriteFirmwareFile, WritesHeaderAndLinesWithCrLf) {
    std::ostringstream out;
    writeFirmwareFile(out, kHeader, {":40AB", kEnd});
    EXPECT_EQ(out.str(), kHeaderText + ":40AB\r\n" + kEnd + "\r\n");
}

TEST_F(FirmwareFileTest, WriteReadRoundTrip) {
    TBl3FileHeader header{0xFFFF, 65535, 0, 0xFFFE, 41, "d=1 2", 2, 0xFFFF};
    const std::vector<std::string> lines = {"", ":40ab", "", kEnd, ""};
    const std::string path = dir.path("x.fw");
    {
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
    }
    const FirmwareFile file = readFirmwareFile(path);
    EXPECT_EQ(file.header, header);
    EXPECT_EQ(file.lines, lines);
}

// What would not read back the same is refused rather than written.
TEST(WriteFirmwareFile, RefusesWhatWouldNotReadBack) {
    const std::vector<std::string> badLines[] = {{"a=b"}, {"a\nb"}, {"a\r"}};
    for (const auto& lines : badLines) {
        std::ostringstream out;
        EXPECT_THROW(writeFirmwareFile(out, kHeader, lines), std::invalid_argument);
        EXPECT_EQ(out.str(), "");
    }
    TBl3FileHeader header = kHeader;
    header.orv_date = "17.08.2022\r\n15:54:16";
    std::ostringstream out;
    EXPECT_THROW(writeFirmwareFile(out, header, {}), std::invalid_argument);
}

}  // namespace
}  // namespace vantrel
