/*
 * Checks the tables that turn class, platform and print codes into names, and the functions that
 * tell known codes from unknown ones. Names are compared through sample codes, with "?" standing
 * for a code without a name. Validity is compared exactly, by running all 16-bit codes through
 * each function and collecting those it returns unchanged. The last test joins both sides: each
 * code found valid must have a name that no other code of its kind has.
 */
#include "firmware/identity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

struct NameCase {
    uint16_t code;
    const char* name;
};

TEST(IdentityNames, ClassNamesAndGaps) {
    const NameCase cases[] = {
        {26000, "Prototype"}, {26122, "SD CARD"}, {26151, "Vantrel"}, {26155, "WLAN Production"},
        {0xC800, "BL"},       {0xC801, "BL2"},    {0xC802, "BL3"},    {0xC803, "?"},
        {26125, "?"},         {26112, "?"},       {26160, "?"},       {0, "?"},
        {0xFFFF, "?"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(classToStr(c.code, kInvalidCode), c.name);
    }
    // 26124 and 26126 are the neighbours of the gap at 26125, so a row shifted by one would show
    // here.
    EXPECT_NE(classToStr(26124, kInvalidCode), "?");
    EXPECT_NE(classToStr(26126, kInvalidCode), "?");
}

TEST(IdentityNames, RadioModuleClassesNameTheirModule) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the name
    // begins with the prefix.
    EXPECT_EQ(classToStr(26153, kInvalidCode).rfind("WLAN ", 0), 0u);
    EXPECT_EQ(classToStr(26154, kInvalidCode).rfind("WLAN ", 0), 0u);
    EXPECT_EQ(classToStr(26156, kInvalidCode).rfind("BLE2 ", 0), 0u);
    EXPECT_EQ(classToStr(26157, kInvalidCode).rfind("BLE1 ", 0), 0u);
}

TEST(IdentityNames, PlatformNames) {
    const NameCase cases[] = {
        {0, "F1612 A"},         {16, "F5328 B"}, {20, "F5438 (Vantrel)"},
        {23, "F5335"},          {24, "F5335B"},  {25, "?"},
        {0xFFFE, "F1611 C-SP"}, {0xFFFD, "?"},   {0xFFFF, "?"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(platformToStr(c.code), c.name);
    }
}

TEST(IdentityNames, PrintNames) {
    const NameCase cases[] = {
        {0, "A0"}, {18, "A9b"}, {43, "A11 (Vantrel)"}, {49, "A9f"}, {50, "A10 Modbus"}, {41, "?"},
        {42, "?"}, {51, "?"},   {0xFFFF, "?"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(printToStr(c.code), c.name);
    }
    // The last code before the gap of 41 and 42.
    EXPECT_NE(printToStr(40), "?");
}

TEST(IdentityNames, PrintsWithAModelNameKeepTheBoardFirst) {
    // The blank after the board is part of the check: "A9 " does not match a name such as "A9b",
    // which belongs to print 18.
    const NameCase cases[] = {{12, "A7/A8 "}, {24, "A9 "},  {25, "A9 "}, {26, "A10 "},
                              {27, "A10 "},   {28, "A10 "}, {29, "A9 "}, {40, "A9 "}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(printToStr(c.code).rfind(c.name, 0), 0u) << printToStr(c.code);
    }
}

// Classes 26135 and 26145: WLAN boards, BLE boards and every other print have their own name.
TEST(IdentityNames, ClassVariantsFollowThePrint) {
    for (uint16_t classCode : {uint16_t{26135}, uint16_t{26145}}) {
        SCOPED_TRACE(classCode);
        const std::string wlan = classToStr(classCode, 38);
        const std::string ble = classToStr(classCode, 39);
        const std::string other = classToStr(classCode, kInvalidCode);
        // 38 and 47 must select the WLAN name, 39 and 48 the BLE name. Any print tried outside
        // these gives the same name as kInvalidCode does.
        EXPECT_EQ(classToStr(classCode, 47), wlan);
        EXPECT_EQ(classToStr(classCode, 48), ble);
        for (uint16_t print : {uint16_t{0}, uint16_t{18}, uint16_t{49}}) {
            EXPECT_EQ(classToStr(classCode, print), other);
        }
        // A set drops duplicates, so size 3 means that all three names differ.
        EXPECT_EQ((std::set<std::string>{wlan, ble, other}.size()), 3u);
        EXPECT_EQ(validClass(classCode), classCode);
    }
}

std::set<uint16_t> codesBetween(uint16_t first, uint16_t last) {
    std::set<uint16_t> codes;
    // The counter is wider than the codes: with uint16_t and a last code of 0xFFFF it would wrap
    // to 0 and the loop would not end.
    for (uint32_t code = first; code <= last; ++code) codes.insert(static_cast<uint16_t>(code));
    return codes;
}

// Collects the codes that a validity function returns unchanged and requires kInvalidCode for the
// others. The code equal to kInvalidCode is left out, because for it both answers are the same
// number; the test below checks 0xFFFF on its own.
std::set<uint16_t> validCodes(const std::function<uint16_t(uint16_t)>& valid) {
    std::set<uint16_t> codes;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<uint16_t>(code);
        const uint16_t result = valid(c);
        EXPECT_TRUE(result == c || result == kInvalidCode) << code;
        if (result == c && c != kInvalidCode) codes.insert(c);
    }
    return codes;
}

// The sets of known codes are fixed; checking all 65536 codes catches a lost, extra or
// mistyped row, and that a valid code always has a real name.
TEST(IdentityValidity, KnownCodeSetsAreExact) {
    // The range has 47 codes; without 26125 and with the four added below, 50 remain. Adding a
    // class to the table means changing this set as well.
    std::set<uint16_t> classes = codesBetween(26113, 26159);
    classes.erase(26125);
    classes.insert({26000, 0xC800, 0xC801, 0xC802});
    EXPECT_EQ(validCodes(validClass), classes);

    std::set<uint16_t> platforms = codesBetween(0, 24);
    platforms.insert(0xFFFE);
    EXPECT_EQ(validCodes(validPlatform), platforms);

    std::set<uint16_t> prints = codesBetween(0, 40);
    // merge moves the second range in, which leaves 41 and 42 as the gap: 41 + 8 = 49 prints.
    prints.merge(codesBetween(43, 50));
    EXPECT_EQ(validCodes(validPrint), prints);

    EXPECT_EQ(validClass(0xFFFF), kInvalidCode);
    EXPECT_EQ(validPlatform(0xFFFF), kInvalidCode);
    EXPECT_EQ(validPrint(0xFFFF), kInvalidCode);
}

// Every row has a name of its own, so a name always identifies its code.
TEST(IdentityNames, NamesAreDistinct) {
    // Compares the number of different names with the number of names: two equal names make the
    // set smaller than the vector.
    const auto expectDistinct = [](const std::vector<std::string>& names) {
        for (const std::string& name : names) EXPECT_FALSE(name.empty());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    };
    std::vector<std::string> classNames;
    std::vector<std::string> platformNames;
    std::vector<std::string> printNames;
    for (uint32_t code = 0; code < 0xFFFF; ++code) {
        const auto c = static_cast<uint16_t>(code);
        if (validClass(c) == c) classNames.push_back(classToStr(c, kInvalidCode));
        if (validPlatform(c) == c) platformNames.push_back(platformToStr(c));
        if (validPrint(c) == c) printNames.push_back(printToStr(c));
    }
    // The loop above asked for these two classes without a print and got their general names.
    // Their WLAN and BLE names are added here, so that they too must differ from the names of all
    // other classes.
    for (uint16_t variantClass : {uint16_t{26135}, uint16_t{26145}}) {
        classNames.push_back(classToStr(variantClass, 38));
        classNames.push_back(classToStr(variantClass, 39));
    }
    expectDistinct(classNames);
    expectDistinct(platformNames);
    expectDistinct(printNames);
}

}  // namespace
}  // namespace vantrel
