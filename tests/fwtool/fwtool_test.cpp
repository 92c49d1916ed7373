// The readers of compiler output, the header options and the firmware file check, on small
// texts; the real tools and programs are in fwtool_e2e_test.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "fwtool/firmware_check.hpp"
#include "fwtool/header_options.hpp"
#include "fwtool/input.hpp"
#include "link/hex_record.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::fwtool {
namespace {

// Address and length of a chunk without its bytes; the defaulted comparison lets whole vectors be
// compared.
struct Span {
    uint64_t address;
    size_t size;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spansOf(const InputImage& image) {
    std::vector<Span> spans;
    // Keeps the chunks in the reader's order, so the cases below fix that order as well as the
    // places.
    for (const DataChunk& c : image.chunks) spans.push_back({c.address, c.bytes.size()});
    return spans;
}

// One text with one expected outcome. error decides which: when it is nullptr the text must read
// and give spans, otherwise the reader must fail and spans is not looked at.
struct ReaderCase {
    const char* name;
    Result<InputImage> (*parse)(std::string_view);
    const char* text;
    std::vector<Span> spans;      // when it reads
    const char* error = nullptr;  // when it does not
};

class Readers : public testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, PlaceTheDataOrNameTheFault) {
    const ReaderCase& c = GetParam();
    const Result<InputImage> read = c.parse(c.text);
    if (c.error == nullptr) {
        // ASSERT, because *read below is valid only after a successful read.
        ASSERT_TRUE(read.ok()) << read.status().message();
        EXPECT_EQ(spansOf(*read), c.spans);
        return;
    }
    ASSERT_FALSE(read.ok()) << "no error";
    // Faults in the input are expected under this one code; the message tells them apart and need
    // only contain the expected part.
    EXPECT_EQ(read.status().code(), kFwFailure);
    const std::string& why = read.status().message();
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
}

// Linear address 0001 adds 0x10000, so offset 0010 gives 0x10010. Segment 1000 also gives base
// 0x10000, but its offset wraps at 64K: 16 bytes from FFF8 become 8 at 0x1FFF8 and 8 at 0x10000.
// An S-record's count covers address, data and checksum, so S1 with 05 holds 5 - 2 - 1 = 2 data
// bytes and S3 with 08 holds 8 - 4 - 1 = 3. A matching S5 count is accepted as the end of the
// file; data with neither count nor end record is truncated.
INSTANTIATE_TEST_SUITE_P(
    Texts, Readers,
    testing::Values(
        ReaderCase{"LowerCaseLinearAddress",
                   parseIntelHex,
                   ":020000040001f9\n:0400100001020304e2\n:00000001ff\n",
                   {{0x10010, 4}}},
        ReaderCase{"SegmentOffsetWrapsAt64K",
                   parseIntelHex,
                   ":020000021000EC\r\n:10FFF800000102030405060708090A0B0C0D0E0F81\r\n"
                   ":00000001FF\r\n",
                   {{0x1FFF8, 8}, {0x10000, 8}}},
        ReaderCase{"StartAddressesAreNoData",
                   parseIntelHex,
                   ":040000050000900067\n:040000030000900069\n:00000001FF\n",
                   {}},
        ReaderCase{"RecordAfterTheEnd",
                   parseIntelHex,
                   ":00000001FF\n:0400100001020304E2\n",
                   {},
                   "line 2: record after the end"},
        ReaderCase{"AddressRecordOfWrongSize",
                   parseIntelHex,
                   ":03000004000102F6\n",
                   {},
                   "line 1: a record of type 0x04 must hold 2 bytes"},
        ReaderCase{"SRecordsOfEachAddressSize",
                   parseSRecords,
                   "S105900005065F\ns30800010010010203e0\nS5030002FA\n",
                   {{0x9000, 2}, {0x10010, 3}}},
        ReaderCase{"SRecordCountDisagrees",
                   parseSRecords,
                   "S105900005065F\nS5030003F9\n",
                   {},
                   "line 2: the count record says 3 data records, the file has 1"},
        ReaderCase{
            "SRecordsCutAfterData", parseSRecords, "S105900005065F\n", {}, "the file is truncated"},
        ReaderCase{"SRecordBadChecksum",
                   parseSRecords,
                   "S105900005065E\nS90390006C\n",
                   {},
                   "line 1: checksum wrong"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderOptions, CodesByNameOrNumberAndVersions) {
    // Names match regardless of case, and a number is taken in hexadecimal too: 0x6627 = 26151.
    EXPECT_EQ(classCode("vantrel", 49).value(), 26151);
    EXPECT_EQ(classCode("Tiblon W", 38).value(), 26135);  // the name depends on the print
    EXPECT_EQ(classCode("0x6627", 49).value(), 26151);
    EXPECT_EQ(platformCode("F5335").value(), 23);
    EXPECT_EQ(printCode("49").value(), 49);
    EXPECT_EQ(platformCode("F9999").status().message(), "no platform is called \"F9999\"");
    TBl3FileHeader header;
    // The minor part is read as a decimal number, so "05" gives 5.
    ASSERT_TRUE(parseVersion("1.05", header).ok());
    EXPECT_EQ(header.orv_verH, 1);
    EXPECT_EQ(header.orv_verL, 5);
    // The minor part takes exactly two digits: 1.3 is refused, not read as 1.03 or 1.30, and 1.099
    // is refused although its value would be below 100.
    for (const char* bad : {"1.256", "124", "1.3", "1.100", "1.099"}) {
        EXPECT_FALSE(parseVersion(bad, header).ok()) << bad;
    }
    // 2024 is a leap year and 2023 is not, so the same day is valid here and refused below. The
    // other refusals cover hour 24, another field order, missing seconds and a trailing character.
    EXPECT_TRUE(checkFirmwareDate("29.02.2024 23:59:59").ok());
    for (const char* bad : {"29.02.2023 12:00:00", "17.08.2022 24:00:00", "2022-08-17 15:54:16",
                            "17.08.2022 15:54", "17.08.2022 15:54:16x", "tomorrow"}) {
        EXPECT_FALSE(checkFirmwareDate(bad).ok()) << bad;
    }
}

// Built-in image 2 as a file (header lines 1-8, data lines from 9, the vector table on line
// 41, the end record on line 510), changed by each case before it is checked.
struct FileCase {
    // change receives the header and the data lines before they are written, and may alter either.
    // expected holds the platform and print the check must find; an empty value asks for nothing.
    const char* name;
    std::function<void(TBl3FileHeader&, std::vector<std::string>&)> change;
    Expected expected;
    const char* error;  // nullptr: the file passes
};

// Builds a correctly encoded record, filled with 0x5A, so that a case can be wrong in its length
// or block while the line itself still decodes.
std::string encoded(uint8_t count, uint16_t block, uint8_t type) {
    FlashBuffer buffer;
    const std::vector<uint8_t> data(count, 0x5A);
    buffer.setRecord(count, block, type, data.data());
    // Puts the text of the record just set into FlashLine, so it must follow setRecord.
    recordToLine(buffer);
    return buffer.FlashLine;
}

class FirmwareFiles : public testing::TestWithParam<FileCase> {};

TEST_P(FirmwareFiles, AreCheckedWithTheLineToBlame) {
    TBl3FileHeader header;
    getHeader(nullptr, 2, header);
    std::vector<std::string> lines;
    // getLastLine gives the index of the last line, not a count, so the loop includes it and with
    // it the end record.
    for (int32_t i = 0; i <= getLastLine(nullptr, 2); ++i) {
        std::string line;
        int32_t last = 0;
        TBl3FileHeader ignored;
        // The call also fills a line number and a header; they go into throwaway variables so that
        // header keeps what getHeader gave it.
        accessFirmware(nullptr, 2, kOpLine, i, line, last, ignored);
        lines.push_back(line);
    }
    GetParam().change(header, lines);
    test::TempDir dir;
    const std::string path = dir.path("image.fw");
    std::ofstream out(path, std::ios::binary);
    writeFirmwareFile(out, header, lines);
    // Flushes the file before loadFirmware opens it by name; otherwise the end could still be in
    // the stream's buffer and the file would look cut off.
    out.close();
    const Result<LoadedFirmware> loaded = loadFirmware(path);
    // A fault may be found while loading or while checking. Both give a Status, so a case need not
    // say which stage reports it, and *loaded is used only when loading succeeded.
    const Status checked =
        loaded.ok() ? checkFirmware(path, *loaded, GetParam().expected) : loaded.status();
    if (checked.ok()) {
        // A file that passes although its case names an error fails here.
        EXPECT_EQ(GetParam().error, nullptr);
        return;
    }
    ASSERT_NE(GetParam().error, nullptr) << checked.message();
    EXPECT_EQ(checked.code(), kFwFailure);
    EXPECT_NE(checked.message().find(GetParam().error), std::string::npos) << checked.message();
}

using Lines = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Image2, FirmwareFiles,
    testing::Values(FileCase{"Unchanged", [](TBl3FileHeader&, Lines&) {}, {23, 49}, nullptr},
                    FileCase{"EndRecordMissing",
                             [](TBl3FileHeader&, Lines& l) { l.pop_back(); },
                             {},
                             "line 509: the last line must be the end record"},
                    FileCase{"LowerCaseDigits",
                             [](TBl3FileHeader&, Lines& l) { l[0].back() = 'a'; },
                             {},
                             "line 9: the update cannot decode this line"},
                    FileCase{"ShortRecord",
                             [](TBl3FileHeader&, Lines& l) { l[3] = encoded(32, 0x243, 0); },
                             {},
                             "line 12: a record of type 0 with 32 data bytes: the update skips it"},
                    FileCase{"BlockTwice",
                             [](TBl3FileHeader&, Lines& l) { l[5] = l[4]; },
                             {},
                             "line 14: block 0x0244 (0x9100-0x913F) comes twice, first on line 13"},
                    FileCase{
                        "BlockOutsideTheMap",
                        [](TBl3FileHeader&, Lines& l) { l[33] = encoded(64, 0x3E0, 0); },
                        {},
                        "line 42: block 0x03E0 (0xF800-0xF83F) lies outside the memory regions of "
                        "platform 23 (F5335)"},
                    FileCase{"NoVectorTable",
                             [](TBl3FileHeader&, Lines& l) { l.erase(l.begin() + 32); },
                             {},
                             "no data for the vector table, block 0x03DF (0xF7C0-0xF7FF)"},
                    FileCase{"SecondGenerationBootloader",
                             [](TBl3FileHeader& h, Lines&) { h.orv_bl = 2; },
                             {},
                             "bootloader generation 2"},
                    FileCase{"ClassWithoutName",
                             [](TBl3FileHeader& h, Lines&) { h.orv_class = 1; },
                             {},
                             "class 1 has no name"},
                    FileCase{"DateOfGarbage",
                             [](TBl3FileHeader& h, Lines&) { h.orv_date = "\x01\xfe\x7f"; },
                             {},
                             "line 8: bad date"},
                    FileCase{"OtherPlatformExpected",
                             [](TBl3FileHeader&, Lines&) {},
                             {16, {}},
                             "line 6: made for platform 23, not 16"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::fwtool
