// Known-answer tests of the frame checksum and the record codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/convert.hpp"
#include "link/crc8.hpp"
#include "link/hex_record.hpp"

namespace vantrel {
namespace {

TEST(Crc8, KnownAnswers) {
    const std::string digits = "123456789";
    // 0xA1 is the well-known check value of the 1-Wire CRC-8 for these nine digits. The length of
    // 9 leaves out the string's terminating zero.
    EXPECT_EQ(crc8(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0xA1);
    const uint8_t zeros[7] = {};
    // Zeros and an empty input both give 0, as with a register that starts at 0 and is not changed
    // at the end.
    EXPECT_EQ(crc8(zeros, 7), 0x00);
    EXPECT_EQ(crc8(zeros, 0), 0x00);
    // The bytes not listed are zero, so the checksum covers 0x80 and six zeros.
    const uint8_t flagOnly[7] = {0x80};
    EXPECT_EQ(crc8(flagOnly, 7), 0x97);
    const uint8_t identity[7] = {0x81};
    EXPECT_EQ(crc8(identity, 7), 0xAA);
    const uint8_t formatPoll[7] = {0x8A, 0x03};
    EXPECT_EQ(crc8(formatPoll, 7), 0x45);
}

TEST(MakeWord, HighByteFirst) {
    // 0x66 * 256 + 0x27 = 26112 + 39 = 26151.
    EXPECT_EQ(makeWord(0x66, 0x27), 26151);
}

TEST(HexDigits, OnlyUpperCaseHex) {
    uint8_t v = 99;
    EXPECT_TRUE(hexDigitValue('0', v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(hexDigitValue('F', v));
    EXPECT_EQ(v, 15);
    // The set includes the neighbours of the valid ranges: '/' comes just before '0', ':' just
    // after '9' and 'G' just after 'F'. Setting v again for each character shows that a refusal
    // leaves it alone.
    for (char c : std::string("fa:G /\r")) {
        v = 7;
        EXPECT_FALSE(hexDigitValue(c, v)) << c;
        EXPECT_EQ(v, 7);
    }
    // Only the low four bits count, so the 3 is ignored.
    EXPECT_EQ(nibbleToHex(0x3C), 'C');
}

struct EncodeCase {
    std::vector<uint8_t> record;  // count, address high, address low, type, data
    std::string line;
};

class RecordToLine : public testing::TestWithParam<EncodeCase> {};

TEST_P(RecordToLine, EncodesWithChecksum) {
    FlashBuffer buf;
    std::copy(GetParam().record.begin(), GetParam().record.end(), buf.FlashRecord.begin());
    EXPECT_TRUE(recordToLine(buf));
    EXPECT_EQ(buf.FlashLine, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(KnownLines, RecordToLine,
                         testing::Values(EncodeCase{{1, 0, 0, 5, 0x20}, ":0100000520DA"},
                                         EncodeCase{{0, 0, 0, 1}, ":00000001FF"},
                                         EncodeCase{{2, 0x12, 0x34, 0, 0xAB, 0xCD},
                                                    ":02123400ABCD40"},
                                         EncodeCase{{1, 0x00, 0x60, 5, 0x30}, ":01006005306A"},
                                         EncodeCase{{1, 0x18, 0x00, 5, 0x30}, ":0118000530B2"},
                                         EncodeCase{{1, 0, 0, 5, 0x33}, ":0100000533C7"}));

TEST(RecordToLine, RefusesMoreThan64Bytes) {
    FlashBuffer buf;
    // One more than the limit. The refusal comes after the colon is written, which is why the line
    // is not empty.
    buf.FlashRecord[0] = 65;
    EXPECT_FALSE(recordToLine(buf));
    EXPECT_EQ(buf.FlashLine, ":");
}

TEST(RecordToLine, FullLineRoundTrips) {
    FlashBuffer buf;
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    buf.setRecord(64, 0x03DF, 0, data.data());
    ASSERT_TRUE(recordToLine(buf));
    // One colon and two digits for each of 69 bytes: four of header, 64 of data and the checksum.
    EXPECT_EQ(buf.FlashLine.size(), 139u);
    FlashBuffer back;
    // Only the text is handed over, so the address and data checked below must come from decoding.
    back.FlashLine = buf.FlashLine;
    ASSERT_TRUE(lineToRecord(back));
    EXPECT_EQ(back.address(), 0x03DF);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.data()));
}

struct DecodeCase {
    const char* name;
    std::string line;
    bool ok;
    uint8_t countLeft;  // FlashRecord[0] afterwards (starts as 0xEE)
};

class LineToRecord : public testing::TestWithParam<DecodeCase> {};

TEST_P(LineToRecord, ChecksInOrderAndLeavesWhatWasDecoded) {
    FlashBuffer buf;
    // 0xEE marks bytes never written. A case that still finds it in the count failed before the
    // count was stored.
    buf.FlashRecord.fill(0xEE);
    buf.FlashLine = GetParam().line;
    EXPECT_EQ(lineToRecord(buf), GetParam().ok);
    EXPECT_EQ(buf.FlashRecord[0], GetParam().countLeft);
}

// The count is stored before it is judged, so count_65 leaves 65; its line has the 141 characters
// such a count needs, and only the limit refuses it. In wrong_length a count of 1 needs 13
// characters, but there are 11.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineToRecord,
    testing::Values(DecodeCase{"end_record", ":00000001FF", true, 0},
                    DecodeCase{"too_short", ":000000FF", false, 0xEE},
                    DecodeCase{"no_colon", "000000001FF", false, 0xEE},
                    DecodeCase{"count_not_hex", ":0G000001FF", false, 0xEE},
                    DecodeCase{"count_65", ":41000000" + std::string(130, '0') + "00", false, 65},
                    DecodeCase{"wrong_length", ":01000001FF", false, 1},
                    DecodeCase{"lower_case", ":02123400abcd40", false, 2},
                    DecodeCase{"trailing_cr", ":00000001FF\r", false, 0},
                    DecodeCase{"bad_checksum", ":02123400ABCD41", false, 2}),
    [](const auto& info) { return info.param.name; });

TEST(LineToRecord, BadChecksumLeavesWholeRecord) {
    FlashBuffer buf;
    buf.FlashLine = ":02123400ABCD41";
    EXPECT_FALSE(lineToRecord(buf));
    // The received checksum, 0x41, is kept as the seventh byte.
    const std::vector<uint8_t> expected = {2, 0x12, 0x34, 0, 0xAB, 0xCD, 0x41};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.FlashRecord.begin()));
}

TEST(LineToRecord, NonHexPairStopsDecoding) {
    FlashBuffer buf;
    buf.FlashRecord.fill(0xEE);
    buf.FlashLine = ":02123400AXCD40";
    EXPECT_FALSE(lineToRecord(buf));
    EXPECT_EQ(buf.FlashRecord[3], 0x00);  // type decoded
    EXPECT_EQ(buf.FlashRecord[4], 0xEE);  // the bad pair and after: untouched
}

TEST(HexPairChecksum, ZeroWhenPairsAddUp) {
    // With the checksum included the pairs add up to 0x100, which gives 0. Without it, as in the
    // next line, the result is the checksum to append: 0x26 gives 0xDA.
    EXPECT_EQ(hexPairChecksum("00000001FF", 5), 0);
    EXPECT_EQ(hexPairChecksum("0100000520", 5), 0xDA);
    EXPECT_TRUE(hexPairsValid("0100000520DA", 6));
    EXPECT_FALSE(hexPairsValid("01000005g0DA", 6));
}

}  // namespace
}  // namespace vantrel
