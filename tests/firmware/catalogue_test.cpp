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
#include "support/image_two.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::kEndRecord;

using test::TempDir;

// A job's catalogue is the built-in images and the file it was given (none: nullptr).
class CatalogueTest : public ::testing::Test {
  protected:
    // The file name is fixed, so a second call in the same test overwrites the first file: load
    // the image before calling again. The stream closes on return, so the file is complete when
    // the caller opens it.
    std::string writeFile(const TBl3FileHeader& header, const std::vector<std::string>& lines) {
        const std::string path = dir.path("loaded.fw");
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
        return path;
    }

    TempDir dir;
};

// What the catalogue must return for one built-in image, written out by hand so that the tests
// don't derive it from the code they check.
struct BuiltIn {
    int32_t source;
    TBl3FileHeader header;
    // Index of the end record. Indices start at 0, so this is also the number of data records
    // before it.
    int32_t lastIndex;
    std::vector<std::pair<uint16_t, uint16_t>> blockRanges;  // data records, in order
};

// The ranges include both ends and must add up to lastIndex. For image 1 that is 31 + 1 + 1 + 481
// = 514 blocks, for image 2 it is 31 + 1 + 1 + 468 = 501. When an image changes, its header, last
// index and ranges change together.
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

// Expands the ranges into one block number per data record, so that position i holds the address
// expected in line i. For image 1, position 30 is 0x0166 and position 31 jumps to 0x03D8.
std::vector<uint16_t> blocksOf(const BuiltIn& image) {
    std::vector<uint16_t> blocks;
    for (auto [first, last] : image.blockRanges) {
        // The counter is wider than the 16-bit bounds: a range ending at 0xFFFF would otherwise
        // wrap to 0 and never finish.
        for (uint32_t block = first; block <= last; ++block) {
            blocks.push_back(static_cast<uint16_t>(block));
        }
    }
    return blocks;
}

TEST_F(CatalogueTest, BuiltInHeadersAndLastIndices) {
    // A third image breaks this count on purpose of the table, and it also turns source 3, which
    // later tests use as an unknown one, into a valid source.
    EXPECT_EQ(builtInCount(), 2);
    for (const BuiltIn& image : kBuiltIns) {
        SCOPED_TRACE(image.source);
        TBl3FileHeader header;
        getHeader(nullptr, image.source, header);
        EXPECT_EQ(header, image.header);
        EXPECT_EQ(getLastLine(nullptr, image.source), image.lastIndex);
        const SharedFirmware built = builtInImage(image.source);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->header, image.header);
        EXPECT_EQ(built->hash.size(), 64u);  // SHA-256 in hex
    }
}

// Every line of both images, decoded: 64 data bytes, type 00, the block of the table, a valid
// checksum, upper-case hex (re-encoding gives the same text), and the end record last.
TEST_F(CatalogueTest, BuiltInLinesFollowTheBlockTable) {
    for (const BuiltIn& image : kBuiltIns) {
        SCOPED_TRACE(image.source);
        const std::vector<uint16_t> blocks = blocksOf(image);
        // Must hold before the loop, which indexes blocks by line number.
        ASSERT_EQ(blocks.size(), static_cast<size_t>(image.lastIndex));
        for (int32_t index = 0; index < image.lastIndex; ++index) {
            SCOPED_TRACE(index);
            FlashBuffer buffer;
            getLine(nullptr, image.source, index, buffer.FlashLine);
            // A copy, because recordToLine writes its result back into FlashLine and the
            // comparison below needs the served text.
            const std::string line = buffer.FlashLine;
            ASSERT_EQ(line.size(), lineLengthFor(64));
            ASSERT_TRUE(lineToRecord(buffer));
            EXPECT_EQ(buffer.count(), 64);
            EXPECT_EQ(buffer.type(), 0);
            // The address field counts 64-byte blocks, not bytes: 0x0148 stands for byte address
            // 0x5200.
            EXPECT_EQ(buffer.address(), blocks[static_cast<size_t>(index)]);
            ASSERT_TRUE(recordToLine(buffer));
            EXPECT_EQ(buffer.FlashLine, line);
        }
        std::string last;
        getLine(nullptr, image.source, image.lastIndex, last);
        EXPECT_EQ(last, kEndRecord);
    }
}

// Holds for any image dropped into the images directory: a readable header, 64-byte data
// records and the end record last.
TEST_F(CatalogueTest, EveryBuiltInImageIsUsable) {
    // Runs over the count instead of the table, so a newly added image is covered without an entry
    // there.
    for (int32_t source = 1; source <= builtInCount(); ++source) {
        SCOPED_TRACE(source);
        TBl3FileHeader header;
        getHeader(nullptr, source, header);
        EXPECT_TRUE(header.orv_bl == 2 || header.orv_bl == 3);
        const int32_t lastIndex = getLastLine(nullptr, source);
        // At least one data record must precede the end record; with 0 the loop below would check
        // nothing and still pass.
        ASSERT_GE(lastIndex, 1);
        for (int32_t index = 0; index < lastIndex; ++index) {
            FlashBuffer buffer;
            getLine(nullptr, source, index, buffer.FlashLine);
            ASSERT_TRUE(lineToRecord(buffer)) << index;
            EXPECT_EQ(buffer.count(), 64) << index;
        }
        std::string last;
        getLine(nullptr, source, lastIndex, last);
        EXPECT_EQ(last, kEndRecord);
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
        // Block numbers become byte addresses by multiplying by 64: image 2 starts at 0x0240 * 64
        // = 0x9000. The product is an int, so blocks from 0x400 up, which pass 0xFFFF, don't
        // overflow.
        EXPECT_EQ(blocks.front() * 64, map.region[5].first);
        for (uint16_t block : blocks) {
            // The lower blocks, such as 0x03D8 and 0x03DF, are not compared with region 6; of
            // these only the first block of the image is checked, above.
            if (block < 0x400) continue;
            EXPECT_GE(block * 64, map.region[6].first);
            // The last address of a region belongs to it, so the final byte of the block, 63 past
            // its start, may equal it.
            EXPECT_LE(block * 64 + 63, map.region[6].last);
        }
    }
}

// The worker and the window both read the built-in images; whichever comes first parses them.
TEST_F(CatalogueTest, BuiltInImagesReadFromTwoThreads) {
    TBl3FileHeader headers[2];
    std::string lines[2];
    // Each call touches both images, in opposite order for the two threads: reader(0) takes the
    // header of 2 and then a line of 1, reader(1) the header of 1 and then a line of 2. Each
    // writes only its own array slots, so the results need no lock once the thread is joined.
    auto reader = [&](int i) {
        getHeader(nullptr, 2 - i, headers[i]);
        int32_t lastIndex = 0;
        TBl3FileHeader ignored;
        accessFirmware(nullptr, 1 + i, kOpLine, 0, lines[i], lastIndex, ignored);
    };
    std::thread other(reader, 1);
    reader(0);
    other.join();
    EXPECT_EQ(headers[0], kBuiltIns[1].header);
    EXPECT_EQ(headers[1], kBuiltIns[0].header);
    // A colon, the count 40 (64 bytes in hex) and the block 0148: the first block of image 1,
    // which reader(0) asked for.
    EXPECT_EQ(lines[0].substr(0, 7), ":400148");
    EXPECT_EQ(lines[1].substr(0, 7), ":400240");
}

TEST_F(CatalogueTest, AccessFirmwarePresetsAndRefusesUnknownRequests) {
    struct Case {
        int32_t source;
        int32_t operation;
    };
    // Unknown sources with valid operations, then unknown operations with sources 0 to 2. All are
    // refused, and the outputs are preset even so.
    const Case cases[] = {{-1, kOpHeader}, {3, kOpHeader}, {3, kOpLine}, {1, 3}, {0, -1}, {2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "/" << c.operation);
        std::string line = "old";
        int32_t lastIndex = 7;
        TBl3FileHeader header{1, 2, 3, 4, 5, "kept", 2, 9};
        EXPECT_FALSE(accessFirmware(nullptr, c.source, c.operation, 0, line, lastIndex, header));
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
        getHeader(nullptr, source, header);
        // Unlike accessFirmware above, getHeader leaves nothing of the old header: the versions,
        // date and bootloader fields are cleared too.
        EXPECT_EQ(header, (TBl3FileHeader{0xFFFF, 0, 0, 0xFFFF, 0xFFFF, "", 0, 0}));
        EXPECT_EQ(getLastLine(nullptr, source), 0);
    }
    std::string line = "old";
    getLine(nullptr, kNoFirmware, 0, line);  // a job that has chosen nothing
    EXPECT_EQ(line, "");
    EXPECT_EQ(getLastLine(nullptr, kNoFirmware), 0);
    EXPECT_FALSE(builtInImage(0));
    EXPECT_FALSE(builtInImage(3));
}

// Source 0 without a file is told apart from an unknown source by its last index, -1 instead of 0,
// so a loop up to the last index does not run at all.
TEST_F(CatalogueTest, NoFileLoadedYet) {
    TBl3FileHeader header{1, 2, 3, 4, 5, "old", 2, 9};
    getHeader(nullptr, 0, header);
    EXPECT_EQ(header, TBl3FileHeader{});
    EXPECT_EQ(getLastLine(nullptr, 0), -1);
}

TEST_F(CatalogueTest, SelectedSourceServesItsLines) {
    std::string line;
    getLine(nullptr, 2, 0, line);
    EXPECT_EQ(line.substr(0, 7), ":400240");
    EXPECT_EQ(getLastLine(nullptr, 2), 501);
    // 502 is one past the end record at 501. A built-in image answers an index outside its lines
    // with an empty line and does not throw.
    for (int32_t outside : {-1, 502, 100000}) {
        line = "old";
        getLine(nullptr, 2, outside, line);
        EXPECT_EQ(line, "") << outside;
    }
}

TEST_F(CatalogueTest, LoadedFileIsSourceZero) {
    const TBl3FileHeader header{26151, 1, 30, 23, 49, "01.01.2024 00:00:00", 3, 0};
    const std::vector<std::string> lines = {":40abcd", "", kEndRecord};
    const std::string path = writeFile(header, lines);
    const SharedFirmware file = loadImage(path).value();
    EXPECT_EQ(file->path, path);
    EXPECT_EQ(file->header, header);
    EXPECT_EQ(file->lines, lines);

    TBl3FileHeader served;
    getHeader(file, 0, served);
    EXPECT_EQ(served, header);
    EXPECT_EQ(getLastLine(file, 0), 2);
    std::string line;
    getLine(file, 0, 0, line);
    EXPECT_EQ(line, ":40abcd");
    getLine(file, 0, 2, line);
    EXPECT_EQ(line, kEndRecord);
    EXPECT_THROW(getLine(file, 0, 3, line), std::out_of_range);
    EXPECT_THROW(getLine(file, 0, -1, line), std::out_of_range);
    // The built-in images are the same for a job with a file.
    getHeader(file, 2, served);
    EXPECT_EQ(served, kBuiltIns[1].header);
}

// The decoded lines a job writes are exactly what decoding the served line gives, for the
// built-in images (decoded once) and a loaded file alike, outside the lines too.
TEST_F(CatalogueTest, DecodedLinesAreTheServedLinesDecoded) {
    const SharedFirmware file =
        loadImage(writeFile(TBl3FileHeader{}, {":0100000520DA", ":40abcd", kEndRecord})).value();
    for (int32_t source : {0, 1, 2}) {
        const int32_t last = getLastLine(file, source);
        for (int32_t index = source == 0 ? 0 : -1; index <= last + (source == 0 ? 0 : 1); ++index) {
            SCOPED_TRACE(testing::Message() << source << "/" << index);
            FlashBuffer expected;
            getLine(file, source, index, expected.FlashLine);
            const bool decodes = lineToRecord(expected);
            FlashBuffer served;
            served.FlashLine = "old";
            EXPECT_EQ(getDecodedLine(file, source, index, served), decodes);
            EXPECT_EQ(served.FlashLine, expected.FlashLine);
            EXPECT_EQ(served.FlashRecord, expected.FlashRecord);
        }
    }
    EXPECT_EQ(firstLineNotDecoding(file, 0), 1);
    EXPECT_EQ(firstLineNotDecoding(file, 1), -1);
    EXPECT_EQ(firstLineNotDecoding(file, 2), -1);
}

TEST_F(CatalogueTest, LastIndexOfSmallFiles) {
    EXPECT_EQ(getLastLine(loadImage(writeFile(TBl3FileHeader{}, {kEndRecord})).value(), 0), 0);
    EXPECT_EQ(getLastLine(loadImage(writeFile(TBl3FileHeader{}, {})).value(), 0), -1);
}

// A failed load makes no image; one made before stays whole. Two files with the same header
// and lines but other bytes tell themselves apart by their hash.
TEST_F(CatalogueTest, FailedLoadAndHash) {
    const SharedFirmware before = loadImage(writeFile(TBl3FileHeader{}, {kEndRecord})).value();
    EXPECT_FALSE(loadImage(dir.path("missing.fw")).ok());
    const std::string path = dir.write(
        "bad.fw", "bootloader=3\r\nbootloader version=5\r\nclass=\r\n" + kEndRecord + "\r\n");
    EXPECT_FALSE(loadImage(path).ok());
    EXPECT_EQ(before->lines, std::vector<std::string>{kEndRecord});

    const std::string text =
        "bootloader=3\nbootloader version=0\nclass=1\nversionH=1\n"
        "versionL=2\nplatform=3\nprint=4\ndate=x\n" +
        kEndRecord + "\n";
    const SharedFirmware lf = loadImageText("a.fw", text).value();
    const SharedFirmware again = loadImageText("b.fw", text).value();
    const SharedFirmware comment = loadImageText("c.fw", text + "note=other\n").value();
    EXPECT_EQ(lf->hash, again->hash);
    EXPECT_EQ(lf->lines, comment->lines);
    EXPECT_NE(lf->hash, comment->hash);
    // As sha256sum prints them.
    EXPECT_EQ(contentHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(contentHash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(firmwareFileLine(*lf), "Firmware file \"a.fw\": SHA-256 " + lf->hash);
}

}  // namespace
}  // namespace vantrel
