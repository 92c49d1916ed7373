#include "firmware/firmware_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "support/image_two.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::kEndRecord;
using testing_support::kImageTwoHeader;

using test::TempDir;

const std::string kHeaderText =
    "bootloader=3\r\nbootloader version=0\r\nclass=26151\r\nversionH=1\r\nversionL=24\r\n"
    "platform=23\r\nprint=49\r\ndate=17.08.2022 15:54:16\r\n";

class FirmwareFileTest : public ::testing::Test {
  protected:
    std::string errorOf(const std::string& path) {
        const Result<FirmwareFile> file = readFirmwareFile(path);
        if (file.ok()) return "no error";
        EXPECT_EQ(file.status().code(), kFirmwareFileRefused);
        return file.status().message();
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
        EXPECT_EQ(readFirmwareHeaderFile(c.path).status().message(), c.what);
    }
}

TEST_F(FirmwareFileTest, LineList) {
    struct Case {
        const char* name;
        std::string records;  // the text after the header
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", ":40AB\r\n" + kEndRecord + "\r\n", {":40AB", kEndRecord}},
        {"lf", ":40AB\n" + kEndRecord + "\n", {":40AB", kEndRecord}},
        {"no final line end", ":40AB\r\n" + kEndRecord, {":40AB", kEndRecord}},
        {"trailing blank line kept", kEndRecord + "\r\n\r\n", {kEndRecord, ""}},
        {"empty lines inside kept",
         ":40AB\r\n\r\n" + kEndRecord + "\r\n",
         {":40AB", "", kEndRecord}},
        {"lower-case hex kept", ":40ab\r\n" + kEndRecord + "\r\n", {":40ab", kEndRecord}},
        {"every line with '=' dropped", "note=x\r\n" + kEndRecord + "\r\n", {kEndRecord}},
        {"no records", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareFile file =
            readFirmwareFile(dir.write("x.fw", kHeaderText + c.records)).value();
        EXPECT_EQ(file.header, kImageTwoHeader);
        EXPECT_EQ(file.lines, c.lines);
    }
}

// With only seven header lines the first record is read as the date line; it has no '=', so
// it gives an empty date and stays in the line list.
TEST_F(FirmwareFileTest, SevenHeaderLinesKeepTheFirstRecord) {
    const std::string text =
        kHeaderText.substr(0, kHeaderText.find("date=")) + ":40AB\r\n" + kEndRecord + "\r\n";
    const FirmwareFile file = readFirmwareFile(dir.write("x.fw", text)).value();
    EXPECT_EQ(file.header.orv_date, "");
    EXPECT_EQ(file.lines, (std::vector<std::string>{":40AB", kEndRecord}));
}

TEST_F(FirmwareFileTest, HeaderOnly) {
    EXPECT_EQ(readFirmwareHeaderFile(dir.write("x.fw", kHeaderText + kEndRecord + "\r\n")).value(),
              kImageTwoHeader);
}

TEST(WriteFirmwareFile, WritesHeaderAndLinesWithCrLf) {
    std::ostringstream out;
    writeFirmwareFile(out, kImageTwoHeader, {":40AB", kEndRecord});
    EXPECT_EQ(out.str(), kHeaderText + ":40AB\r\n" + kEndRecord + "\r\n");
}

TEST_F(FirmwareFileTest, WriteReadRoundTrip) {
    TBl3FileHeader header{0xFFFF, 65535, 0, 0xFFFE, 41, "d=1 2", 2, 0xFFFF};
    const std::vector<std::string> lines = {"", ":40ab", "", kEndRecord, ""};
    const std::string path = dir.path("x.fw");
    {
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
    }
    const FirmwareFile file = readFirmwareFile(path).value();
    EXPECT_EQ(file.header, header);
    EXPECT_EQ(file.lines, lines);
}

// What would not read back the same is refused rather than written.
TEST(WriteFirmwareFile, RefusesWhatWouldNotReadBack) {
    // "a=b" would be dropped on reading as a line with '=', and "a\nb" would come back as two
    // lines.
    const std::vector<std::string> badLines[] = {{"a=b"}, {"a\nb"}, {"a\r"}};
    for (const auto& lines : badLines) {
        std::ostringstream out;
        EXPECT_THROW(writeFirmwareFile(out, kImageTwoHeader, lines), std::invalid_argument);
        // The lines must be checked before the header goes out, or a refused write would leave a
        // partial file.
        EXPECT_EQ(out.str(), "");
    }
    TBl3FileHeader header = kImageTwoHeader;
    header.orv_date = "17.08.2022\r\n15:54:16";
    std::ostringstream out;
    EXPECT_THROW(writeFirmwareFile(out, header, {}), std::invalid_argument);
}

// A chosen firmware file is checked whole, line by line, before it is used: the file mode's
// and the window's File button's check (vantrel-fw's rules on top: tests/fwtool).
const std::string kBlock240 = ":40024000" + std::string(128, '0') + "7E";
// Block 0x03DF begins at 0x03DF * 64 = 0xF7C0. The last byte brings the sum of the record's bytes
// to zero: 0x40 + 0x03 + 0xDF = 0x122, low byte 0x22, and 0x100 - 0x22 = 0xDE. Likewise block
// 0x0240 above begins at 0x9000 and ends in 0x100 - 0x82 = 0x7E.
const std::string kVectorTable = ":4003DF00" + std::string(128, '0') + "DE";
// The checksum is right (0x100 - 0x52 = 0xAE), so the length of 16 bytes is the only thing to
// object to.
const std::string kShortRecord = ":10024000" + std::string(32, '0') + "AE";
const std::string kStartable = kBlock240 + "\r\n" + kVectorTable + "\r\n";

std::string withHeader(const std::string& records, const std::string& bootloader = "3") {
    std::string text = kHeaderText + records;
    text.replace(text.find("bootloader=3"), 12, "bootloader=" + bootloader);
    return text;
}

// The error holds only what follows the quoted path, since the temporary directory is not known
// until the test runs.
struct ChosenFileCase {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
};

class ChosenFile : public testing::TestWithParam<ChosenFileCase> {
  protected:
    TempDir dir;
};

TEST_P(ChosenFile, IsCheckedWholeBeforeItIsUsed) {
    const std::string path = dir.write("x.fw", GetParam().text);
    if (!GetParam().error) {
        const CheckedFirmware loaded = loadCheckedFirmware(path, {});
        ASSERT_TRUE(loaded.file.ok()) << loaded.file.status().message();
        const SharedFirmware& file = *loaded.file;
        EXPECT_EQ(file->lines, firmwareLines(GetParam().text));
        EXPECT_EQ(file->path, path);
        EXPECT_EQ(file->hash, contentHash(GetParam().text));
        return;
    }
    const CheckedFirmware refused = loadCheckedFirmware(path, {});
    ASSERT_FALSE(refused.file.ok()) << "accepted";
    EXPECT_EQ(refused.file.status().message(), "\"" + path + "\"" + GetParam().error);
    EXPECT_EQ(refused.file.status().code(), kFirmwareFileRefused);
    // Reading the header alone (the overview, --firmware-info) tells a file's text form as the
    // check does, not as a missing key.
    const std::string_view name = GetParam().name;
    if (name == "Empty" || name == "BlankLinesOnly" || name == "ByteOrderMark" ||
        name == "CarriageReturnsOnly") {
        const Result<TBl3FileHeader> header = readFirmwareHeaderFile(path);
        ASSERT_FALSE(header.ok()) << "header read";
        EXPECT_EQ(header.status().message(), "\"" + path + "\"" + GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChosenFile,
    testing::Values(
        ChosenFileCase{"Good", withHeader(kStartable + kEndRecord), nullptr},
        // The update would skip a short data record in silence and its bytes never arrive.
        ChosenFileCase{"ShortDataRecord",
                       withHeader(kShortRecord + "\r\n" + kStartable + kEndRecord),
                       " line 9: a record of type 0 with 16 data bytes: the update skips it, only "
                       "64-byte data records are written"},
        // A second generation numbers bytes, so its addresses are not held against the map.
        ChosenFileCase{"SecondGeneration",
                       withHeader(":40F00000" + std::string(128, '0') + "D0\r\n" + kVectorTable +
                                      "\r\n" + kEndRecord,
                                  "2"),
                       nullptr},
        ChosenFileCase{"BadHeader", withHeader(kStartable + kEndRecord).replace(36, 5, "Class"),
                       " line 3: \"class\" expected, found \"Class\""},
        ChosenFileCase{"NoBootloaderGeneration", withHeader(kStartable + kEndRecord, "4"),
                       " line 1: \"bootloader\" must be 2 or 3"},
        ChosenFileCase{"BadChecksum",
                       withHeader(kBlock240.substr(0, 137) + "7F\r\n" + kStartable + kEndRecord),
                       " line 9: the update cannot decode this line: checksum wrong"},
        ChosenFileCase{"EmptyLineBetween",
                       withHeader(kBlock240 + "\r\n\r\n" + kVectorTable + "\r\n" + kEndRecord),
                       " line 10: the update cannot decode this line: an empty line where a "
                       "record belongs"},
        ChosenFileCase{"Truncated", withHeader(kStartable + kBlock240.substr(0, 60)),
                       " line 11: the last line must be the end record \":00000001FF\" (the file "
                       "is truncated or has lines after it)"},
        ChosenFileCase{"BlankAfterTheEnd", withHeader(kStartable + kEndRecord + "\r\n\r\n"),
                       " line 12: the last line must be the end record \":00000001FF\" (the file "
                       "is truncated or has lines after it)"},
        ChosenFileCase{"EndInSmallLetters", withHeader(kStartable + ":00000001ff"),
                       " line 11: the end record must read \":00000001FF\" in capital letters, "
                       "found \":00000001ff\""},
        ChosenFileCase{"OnlyTheEnd", withHeader(kEndRecord),
                       " line 9: at least one hex record and the end record \":00000001FF\" must "
                       "follow the header"},
        ChosenFileCase{"Empty", "", ": the file is empty"},
        ChosenFileCase{"BlankLinesOnly", "\r\n\r\n",
                       " line 1: empty, where a firmware file begins with its header "
                       "(\"bootloader=3\")"},
        ChosenFileCase{"ByteOrderMark", "\xEF\xBB\xBF" + withHeader(kStartable + kEndRecord),
                       " line 1: the file begins with a UTF-8 byte order mark: a firmware file is "
                       "plain ASCII text"},
        ChosenFileCase{"CarriageReturnsOnly",
                       [] {
                           std::string text = withHeader(kStartable + kEndRecord);
                           std::erase(text, '\n');
                           return text;
                       }(),
                       " line 1: a line ends in CR alone: the lines of a firmware file end in CR "
                       "LF or LF"},
        ChosenFileCase{"NoVectorTable", withHeader(kBlock240 + "\r\n" + kEndRecord),
                       ": no data for the vector table, block 0x03DF (0xF7C0-0xF7FF): the logger "
                       "could not start the new firmware"},
        ChosenFileCase{"PlatformWithoutMap",
                       withHeader(kStartable + kEndRecord).replace(74, 11, "platform=18"),
                       " line 6: platform 18 (NINA) has no memory map"}),
    [](const testing::TestParamInfo<ChosenFileCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace vantrel
