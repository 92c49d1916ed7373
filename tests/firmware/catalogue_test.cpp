#include "firmware/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_file.hpp"
#include "firmware/memory_map.hpp"
#include "link/hex_record.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using test::TempDir;

const std::string kEnd = ":00000001FF";

// The catalogue's globals are program-wide: every test starts and ends with the state of a
// freshly started program.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        gFirmware = kNoFirmware;
        FirmwareLines.clear();
        FileHeader = TBl3FileHeader{};
    }

    std::string writeFile(const TBl3FileHeader& header, const std::vector<std::string>& lines) {
        const std::string path = dir.path("loaded.fw");
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
        return path;
    }

    TempDir dir;
};

struct BuiltIn {
    int32_t source;
    TBl3FileHeader header;
    int32_t lastIndex;
    std::vector<std::pair<uint16_t, uint16_t>> blockRanges;  // data records, in order
};

const BuiltIn kBuiltIns[] = {
    {1,
     {26151, 1, 16, 16, 18, "02.11.2021 08:32:16", 3, 0},
     514,
     {{0x0148, 0x0166}, {0x03D8, 0x03D8}, {0x03DF, 0x03DF}, {0x0400, 0x05E0}}},
    {2,
     {26151, 1, 24, 23, 49, "17.08.2022 15:54:16", 3, 0},
     501,
     {{0x0240, 0x025E}, {0x03D8, 0x03D8}, {0x03DF, 0x03DF}, {0x0400, 0x05D3}}},
};

std::vector<uint16_t> blocksOf(const BuiltIn& image) {
    std::vector<uint16_t> blocks;
    for (auto [first, last] : image.blockRanges) {
        for (uint32_t block = first; block <= last; ++block) {
            blocks.push_back(static_cast<uint16_t>(block));
        }
    }
    return blocks;
}

TEST_F(CatalogueTest, BuiltInHeadersAndLastIndices) {
    EXPECT_EQ(builtInCount(), 2);
    for (const BuiltIn& image : kBuiltIns) {
        SCOPED_TRACE(image.source);
        TBl3FileHeader header;
        getHeader(image.source, header);
        EXPECT_EQ(header, image.header);
        EXPECT_EQ(getLastLine(image.source), image.lastIndex);
    }
}

// Every line of both images, decoded: 64 data bytes, type 00, the block of the table, a valid
// checksum, upper-case hex (re-encoding gives the same text), and the end record last.
TEST_F(CatalogueTest, BuiltInLinesFollowTheBlockTable) {
    for (const BuiltIn& image : kBuiltIns) {
        SCOPED_TRACE(image.source);
        gFirmware = image.source;
        const std::vector<uint16_t> blocks = blocksOf(image);
        ASSERT_EQ(blocks.size(), static_cast<size_t>(image.lastIndex));
        for (int32_t index = 0; index < image.lastIndex; ++index) {
            SCOPED_TRACE(index);
            FlashBuffer buffer;
            getLine(index, buffer.FlashLine);
            const std::string line = buffer.FlashLine;
            ASSERT_EQ(line.size(), lineLengthFor(64));
            ASSERT_TRUE(lineToRecord(buffer));
            EXPECT_EQ(buffer.count(), 64);
            EXPECT_EQ(buffer.type(), 0);
            EXPECT_EQ(buffer.address(), blocks[static_cast<size_t>(index)]);
            ASSERT_TRUE(recordToLine(buffer));
            EXPECT_EQ(buffer.FlashLine, line);
        }
        std::string last;
        getLine(image.lastIndex, last);
        EXPECT_EQ(last, kEnd);
    }
}

// Holds for any image dropped into the images directory: a readable header, 64-byte data
// records and the end record last.
TEST_F(CatalogueTest, EveryBuiltInImageIsUsable) {
    for (int32_t source = 1; source <= builtInCount(); ++source) {
        SCOPED_TRACE(source);
        TBl3FileHeader header;
        getHeader(source, header);
        EXPECT_TRUE(header.orv_bl == 2 || header.orv_bl == 3);
        const int32_t lastIndex = getLastLine(source);
        ASSERT_GE(lastIndex, 1);
        gFirmware = source;
        for (int32_t index = 0; index < lastIndex; ++index) {
            FlashBuffer buffer;
            getLine(index, buffer.FlashLine);
            ASSERT_TRUE(lineToRecord(buffer)) << index;
            EXPECT_EQ(buffer.count(), 64) << index;
        }
        std::string last;
        getLine(lastIndex, last);
        EXPECT_EQ(last, kEnd);
    }
}

// Each image begins at the first address of region 5 of its platform and its blocks from
// 0x400 lie in region 6.
TEST_F(CatalogueTest, BuiltInImagesFitTheirPlatformsMemory) {
    for (const BuiltIn& image : kBuiltIns) {
        SCOPED_TRACE(image.source);
        TMemoryMap map;
        getMemoryMap(image.header.orv_platform, map);
        const std::vector<uint16_t> blocks = blocksOf(image);
        EXPECT_EQ(blocks.front() * 64, map.region[5].first);
        for (uint16_t block : blocks) {
            if (block < 0x400) continue;
            EXPECT_GE(block * 64, map.region[6].first);
            EXPECT_LE(block * 64 + 63, map.region[6].last);
        }
    }
}

// The worker and the window both read the built-in images; whichever comes first parses them.
TEST_F(CatalogueTest, BuiltInImagesReadFromTwoThreads) {
    TBl3FileHeader headers[2];
    std::string lines[2];
    auto reader = [&](int i) {
        getHeader(2 - i, headers[i]);
        int32_t lastIndex = 0;
        TBl3FileHeader ignored;
        accessFirmware(1 + i, kOpLine, 0, lines[i], lastIndex, ignored);
    };
    std::thread other(reader, 1);
    reader(0);
    other.join();
    EXPECT_EQ(headers[0], kBuiltIns[1].header);
    EXPECT_EQ(headers[1], kBuiltIns[0].header);
    EXPECT_EQ(lines[0].substr(0, 7), ":400148");
    EXPECT_EQ(lines[1].substr(0, 7), ":400240");
}

TEST_F(CatalogueTest, AccessFirmwarePresetsAndRefusesUnknownRequests) {
    struct Case {
        int32_t source;
        int32_t operation;
    };
    const Case cases[] = {{-1, kOpHeader}, {3, kOpHeader}, {3, kOpLine}, {1, 3}, {0, -1}, {2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "/" << c.operation);
        std::string line = "old";
        int32_t lastIndex = 7;
        TBl3FileHeader header{1, 2, 3, 4, 5, "kept", 2, 9};
        EXPECT_FALSE(accessFirmware(c.source, c.operation, 0, line, lastIndex, header));
        EXPECT_EQ(line, "");
        EXPECT_EQ(lastIndex, 0);
        // class, platform and print preset; the other fields as passed
        EXPECT_EQ(header, (TBl3FileHeader{0xFFFF, 2, 3, 0xFFFF, 0xFFFF, "kept", 2, 9}));
    }
}

TEST_F(CatalogueTest, SourcesThatDoNotExist) {
    for (int32_t source : {-1, 3}) {
        SCOPED_TRACE(source);
        TBl3FileHeader header{1, 2, 3, 4, 5, "old", 2, 9};
        getHeader(source, header);
        EXPECT_EQ(header, (TBl3FileHeader{0xFFFF, 0, 0, 0xFFFF, 0xFFFF, "", 0, 0}));
        EXPECT_EQ(getLastLine(source), 0);
    }
    std::string line = "old";
    getLine(0, line);  // gFirmware is -1
    EXPECT_EQ(line, "");
    EXPECT_EQ(getLastLine(), 0);
}

TEST_F(CatalogueTest, NoFileLoadedYet) {
    TBl3FileHeader header{1, 2, 3, 4, 5, "old", 2, 9};
    getHeader(0, header);
    EXPECT_EQ(header, TBl3FileHeader{});
    EXPECT_EQ(getLastLine(0), -1);
}

TEST_F(CatalogueTest, SelectedSourceServesItsLines) {
    gFirmware = 2;
    std::string line;
    getLine(0, line);
    EXPECT_EQ(line.substr(0, 7), ":400240");
    EXPECT_EQ(getLastLine(), 501);
    for (int32_t outside : {-1, 502, 100000}) {
        line = "old";
        getLine(outside, line);
        EXPECT_EQ(line, "") << outside;
    }
}

TEST_F(CatalogueTest, LoadedFileIsSourceZero) {
    const TBl3FileHeader header{26151, 1, 30, 23, 49, "01.01.2024 00:00:00", 3, 0};
    const std::vector<std::string> lines = {":40abcd", "", kEnd};
    loadFirmware(writeFile(header, lines));
    EXPECT_EQ(gFirmware, 0);
    EXPECT_EQ(FileHeader, header);
    EXPECT_EQ(FirmwareLines, lines);

    TBl3FileHeader served;
    getHeader(0, served);
    EXPECT_EQ(served, header);
    EXPECT_EQ(getLastLine(), 2);
    std::string line;
    getLine(0, line);
    EXPECT_EQ(line, ":40abcd");
    getLine(2, line);
    EXPECT_EQ(line, kEnd);
    EXPECT_THROW(getLine(3, line), std::out_of_range);
    EXPECT_THROW(getLine(-1, line), std::out_of_range);
}

// The decoded lines a job writes are exactly what decoding the served line gives, for the
// built-in images (decoded once) and a loaded file alike, outside the lines too.
TEST_F(CatalogueTest, DecodedLinesAreTheServedLinesDecoded) {
    loadFirmware(writeFile(TBl3FileHeader{}, {":0100000520DA", ":40abcd", kEnd}));
    for (int32_t source : {0, 1, 2}) {
        const int32_t last = getLastLine(source);
        for (int32_t index = source == 0 ? 0 : -1; index <= last + (source == 0 ? 0 : 1); ++index) {
            SCOPED_TRACE(testing::Message() << source << "/" << index);
            FlashBuffer expected;
            getLine(source, index, expected.FlashLine);
            const bool decodes = lineToRecord(expected);
            FlashBuffer served;
            served.FlashLine = "old";
            EXPECT_EQ(getDecodedLine(source, index, served), decodes);
            EXPECT_EQ(served.FlashLine, expected.FlashLine);
            EXPECT_EQ(served.FlashRecord, expected.FlashRecord);
        }
    }
    EXPECT_EQ(firstLineNotDecoding(0), 1);
    EXPECT_EQ(firstLineNotDecoding(1), -1);
    EXPECT_EQ(firstLineNotDecoding(2), -1);
}

TEST_F(CatalogueTest, LastIndexOfSmallFiles) {
    loadFirmware(writeFile(TBl3FileHeader{}, {kEnd}));
    EXPECT_EQ(getLastLine(0), 0);
    loadFirmware(writeFile(TBl3FileHeader{}, {}));
    EXPECT_EQ(getLastLine(0), -1);
}

// A failed load leaves no lines and the selection as the caller set it; the header keeps the
// fields read before the failing line.
TEST_F(CatalogueTest, FailedLoad) {
    loadFirmware(writeFile(TBl3FileHeader{}, {kEnd}));
    gFirmware = kNoFirmware;

    EXPECT_THROW(loadFirmware(dir.path("missing.fw")), FirmwareFileError);
    EXPECT_TRUE(FirmwareLines.empty());
    EXPECT_EQ(gFirmware, kNoFirmware);

    loadFirmware(writeFile(TBl3FileHeader{}, {kEnd}));
    gFirmware = kNoFirmware;
    FileHeader = TBl3FileHeader{11, 12, 13, 14, 15, "old", 2, 17};
    const std::string path =
        dir.write("bad.fw", "bootloader=3\r\nbootloader version=5\r\nclass=\r\n" + kEnd + "\r\n");
    EXPECT_THROW(loadFirmware(path), FirmwareFileError);
    EXPECT_TRUE(FirmwareLines.empty());
    EXPECT_EQ(gFirmware, kNoFirmware);
    EXPECT_EQ(FileHeader, (TBl3FileHeader{11, 12, 13, 14, 15, "old", 3, 5}));
}

}  // namespace
}  // namespace vantrel
