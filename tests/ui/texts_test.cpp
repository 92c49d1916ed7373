// The one table of endings and the time stamps of scripts' output.
#include "ui/texts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

// Checks the ending codes against their exit statuses and against the README's copy of the table,
// then the zone offset that isoTimestamp derives from a local and a UTC time. The tests share no
// state and can run in any order.
TEST(EndingCodes, AreUniqueInOrderAndEachExplained) {
    int previous = -1;
    for (const EndingCode& row : endingCodes()) {
        // Starting from -1 admits code 0 as the first row; strictly greater then rules out
        // duplicates and disorder at once.
        EXPECT_GT(row.code, previous);
        previous = row.code;
        // Must stop the test here, because building a std::string from a null pointer is
        // undefined.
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
    // 01:00 on 1 January minus 23:30 on 31 December is 90 minutes, hence +01:30 across the year's
    // end.
    EXPECT_EQ(isoTimestamp(ahead, utc), "2027-01-01T01:00:05+01:30");
    EXPECT_EQ(isoTimestamp(behind, utc), "2026-12-31T20:00:05-03:30");
}

}  // namespace
}  // namespace vantrel
