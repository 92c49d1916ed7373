#include "firmware/header.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/refusal_codes.hpp"
#include "support/image_two.hpp"

namespace vantrel {
namespace {

using testing_support::kEndRecord;
using testing_support::kImageTwoHeader;

const std::vector<std::string> kHeaderLines = {
    "bootloader=3", "bootloader version=0", "class=26151", "versionH=1",
    "versionL=24",  "platform=23",          "print=49",    "date=17.08.2022 15:54:16",
};

// Each line gets the end, the last one too, so text appended to the result starts on a new line.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// The valid header with line `number` (1-based) replaced.
std::string headerWith(int number, const std::string& line) {
    // Works on a copy, so cases do not affect each other. The number must be 1 to 8: there is no
    // range check, and 0 would wrap to a huge index.
    std::vector<std::string> lines = kHeaderLines;
    lines[static_cast<size_t>(number - 1)] = line;
    return joined(lines);
}

TBl3FileHeader read(const std::string& text) {
    std::istringstream stream(text);
    TBl3FileHeader header;
    EXPECT_TRUE(readBl3FileHeader(stream, header).ok());
    return header;
}

// An empty result has two meanings, a key with nothing after its '=' and a line that does not
// match, so a caller cannot tell them apart from the value alone.
TEST(ValueOf, KeyMustMatchExactly) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"class=26151", "class", "26151"},
        {"date=a=b", "date", "a=b"},            // everything after the first '='
        {"class= 26151 ", "class", " 26151 "},  // untrimmed
        {"class=", "class", ""},
        {"=x", "", "x"},
        {"Class=26151", "class", ""},   // case counts
        {"class =26151", "class", ""},  // so do blanks
        {"class26151", "class", ""},    // no '='
        {"", "class", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(valueOf(c.line, c.key), c.value);
    }
}

TEST(ReadBl3FileHeader, ReadsAllFields) {
    EXPECT_EQ(read(joined(kHeaderLines)), kImageTwoHeader);
    // The CR must be stripped before conversion, or "26151\r" would be refused as a number and the
    // date would keep a trailing CR.
    EXPECT_EQ(read(joined(kHeaderLines, "\r\n")), kImageTwoHeader);
}

TEST(ReadBl3FileHeader, BootloaderLineNeverFails) {
    struct Case {
        const char* line;
        uint16_t bl;
    };
    const Case cases[] = {
        {"bootloader=3", 3},      {"bootloader=2", 2},       {"bootloader=03", 0xFFFF},
        {"bootloader=4", 0xFFFF}, {"bootloader=1", 0xFFFF},  {"bootloader= 3", 0xFFFF},
        {"bootloader=", 0xFFFF},  {"bootloader =3", 0xFFFF}, {"bootloader3", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read(headerWith(1, c.line)).orv_bl, c.bl);
    }
}

// Decimal, 0 to 65535: a value outside would be read as another code or version.
TEST(ReadBl3FileHeader, NumericConversion) {
    struct Case {
        const char* value;
        std::optional<uint16_t> expected;  // none: refused
    };
    const Case cases[] = {
        {"26151", 26151},
        {"0", 0},
        {"65535", 0xFFFF},
        {"+7", 7},
        {"007", 7},
        {"-1", std::nullopt},
        {"65536", std::nullopt},
        {"91687", std::nullopt},  // would read as 26151, the Vantrel's class
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"x1", std::nullopt},
        {"1x", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = headerWith(4, std::string("versionH=") + c.value);
        if (c.expected) {
            EXPECT_EQ(read(text).orv_verH, *c.expected);
        } else {
            std::istringstream stream(text);
            TBl3FileHeader header;
            EXPECT_FALSE(readBl3FileHeader(stream, header).ok());
        }
    }
}

TEST(ReadBl3FileHeader, ErrorsNameLineAndReason) {
    struct Case {
        std::string text;  // the whole header text
        const char* what;
    };
    const Case cases[] = {
        {headerWith(3, "Class=26151"), "line 3: \"class\" expected, found \"Class\""},
        {headerWith(3, "class 26151"), "line 3: \"class\" expected, found \"class 26151\""},
        {headerWith(4, "versionH=x1"), "line 4: \"versionH\" value \"x1\" is no integer"},
        {headerWith(7, "print="), "line 7: \"print\" value \"\" is no integer"},
        {headerWith(3, "class=91687"),
         "line 3: \"class\" value \"91687\" is out of range (0 to 65535)"},
        {headerWith(2, "bootloader_version=0"),
         "line 2: \"bootloader version\" expected, found \"bootloader_version\""},
        // past the end of the file a line reads as empty
        {"bootloader=3\nbootloader version=0\n", "line 3: \"class\" expected, found \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream stream(c.text);
        TBl3FileHeader header;
        const Status read = readBl3FileHeader(stream, header);
        EXPECT_EQ(read.message(), c.what);
        // A header that cannot be read refuses its file, as the command line's exit status says.
        EXPECT_EQ(read.code(), kFirmwareFileRefused);
    }
}

// Each field is written as its line is read: a failure leaves the earlier fields new and the
// failing one and all after it old.
TEST(ReadBl3FileHeader, FieldsBeforeAFailureAreWritten) {
    const TBl3FileHeader old{11, 12, 13, 14, 15, "old", 2, 17};
    TBl3FileHeader header = old;
    std::istringstream stream(headerWith(3, "class="));
    EXPECT_FALSE(readBl3FileHeader(stream, header).ok());

    TBl3FileHeader expected = old;
    expected.orv_bl = 3;
    expected.orv_bl_ver = 0;
    EXPECT_EQ(header, expected);
}

TEST(ReadBl3FileHeader, DateLine) {
    EXPECT_EQ(read(headerWith(8, "date=a=b")).orv_date, "a=b");
    EXPECT_EQ(read(headerWith(8, "date=")).orv_date, "");
    // Seven header lines and then a record: the record is read as line 8, giving no date.
    std::vector<std::string> lines(kHeaderLines.begin(), kHeaderLines.end() - 1);
    lines.push_back(kEndRecord);
    TBl3FileHeader expected = kImageTwoHeader;
    expected.orv_date = "";
    EXPECT_EQ(read(joined(lines)), expected);
    // A file that ends after line 7 reads the same.
    lines.pop_back();
    EXPECT_EQ(read(joined(lines)), expected);
}

TEST(ReadBl3FileHeader, StopsAfterLineEight) {
    std::istringstream stream(joined(kHeaderLines, "\r\n") + ":00000001FF\r\n");
    TBl3FileHeader header;
    ASSERT_TRUE(readBl3FileHeader(stream, header).ok());
    std::string next;
    std::getline(stream, next);
    EXPECT_EQ(next, ":00000001FF\r");
}

}  // namespace
}  // namespace vantrel
