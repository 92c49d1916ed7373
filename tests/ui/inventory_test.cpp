// The inventory's rows and the rule that says whether an update is available, and the file of a
// site's ports.
#include "ui/inventory.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "firmware/catalogue.hpp"
#include "link/eorv.hpp"
#include "link/notifications.hpp"
#include "support/temp_dir.hpp"
#include "ui/port_file.hpp"
#include "ui/texts.hpp"

namespace vantrel {
namespace {

// The class code that the built-in images' class is compared with. The table below sets it against
// 26150, one lower, to show that a near miss gets no image at all.
constexpr int32_t kVantrel = 26151;

// Builds a summary the way a job does, by feeding it notifications in the order class, version,
// bootloader ID. A version holds the major number in its high byte and the minor in its low byte:
// 0x0118 is 1.24.
LoggerSummary answered(int32_t cls, int32_t version) {
    LoggerSummary logger;
    // The elements that spell out Notification give the list its type; with bare braces alone the
    // compiler could not deduce one.
    for (const Notification n : {Notification{kind::kClass, cls},
                                 {kind::kVersion, version},
                                 Notification{kind::kBlid, 0xC802}}) {
        logger.noted(n);
    }
    return logger;
}

// `available` has three states: true, false, and nullopt when the answer depends on a platform the
// summary does not hold. An empty `image` means that no built-in image fits the class.
struct OfferCase {
    const char* name;
    int32_t cls, version;
    std::optional<bool> available;
    const char* image;
    const char* offer;  // the station's words
    const char* note = "";
};

class UpdateAvailable : public testing::TestWithParam<OfferCase> {};

// The built-in images are V1.16 (platform 16) and V1.24 (platform 23), both of class Vantrel:
// the newest of the class is the image; where only the platform decides, the note says how.
TEST_P(UpdateAvailable, AgainstTheNewestBuiltInImageOfTheClass) {
    const OfferCase& c = GetParam();
    const InventoryRow row = inventoryRow("p", answered(c.cls, c.version), 0, "", nullptr);
    EXPECT_EQ(row.state, InventoryState::application);
    EXPECT_EQ(row.updateAvailable, c.available);
    EXPECT_EQ(row.image, c.image);
    EXPECT_EQ(row.reason, c.note);
    // The dereference needs an offer to exist. A summary with an application's class has one,
    // while the bootloader's class gives nullopt, as the next test shows.
    EXPECT_STREQ(offerWords(*offerFor(answered(c.cls, c.version), nullptr)), c.offer);
}

// 0x010A is 1.10, older than both images, so an update exists on either platform. 0x0110 (1.16)
// and 0x0117 (1.23) lie below 1.24 but not below 1.16: platform 23 has an update and platform 16
// has none, hence nullopt and the note. From 0x0118 (1.24) upwards nothing is newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateAvailable,
    testing::Values(
        OfferCase{"older_than_every_image", kVantrel, 0x010A, true, "2", "update available"},
        OfferCase{"platform_decides", kVantrel, 0x0110, std::nullopt, "2", "update available",
                  "1.24 if platform 23; 1.16 is platform 16's newest"},
        OfferCase{"older_minor", kVantrel, 0x0117, std::nullopt, "2", "update available",
                  "1.24 if platform 23; 1.16 is platform 16's newest"},
        OfferCase{"same", kVantrel, 0x0118, false, "2", "up to date"},
        OfferCase{"newer", kVantrel, 0x011E, false, "2", "up to date"},
        OfferCase{"newer_major", kVantrel, 0x0200, false, "2", "up to date"},
        OfferCase{"other_class", 26150, 0x0100, false, "", "no update for this logger"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InventoryRows, SayWhatCouldNotBeRead) {
    // Class 0xC802 is the bootloader answering for itself, so 0x0300 is its own version and says
    // nothing about the application's.
    const InventoryRow bootloader = inventoryRow("b", answered(0xC802, 0x0300), 0, "", nullptr);
    EXPECT_EQ(bootloader.state, InventoryState::bootloader);
    EXPECT_EQ(bootloader.updateAvailable, std::nullopt) << "the bootloader hides the version";
    EXPECT_EQ(bootloader.reason, text::kFoundInBootloader);
    EXPECT_EQ(offerFor(answered(0xC802, 0x0300), nullptr), std::nullopt);

    // Nothing was noted and no error text is passed in, so the row has to find its own words for
    // the reason.
    const InventoryRow silent = inventoryRow("s", LoggerSummary{}, err::kNoAnswer, "", nullptr);
    EXPECT_EQ(silent.state, InventoryState::noAnswer);
    EXPECT_FALSE(silent.classCode);
    EXPECT_FALSE(silent.reason.empty());

    // Here the caller does pass a text, and the row must show it unchanged.
    const InventoryRow missing = inventoryRow("m", LoggerSummary{}, err::kPortNotReady,
                                              "not found: No such file or directory", nullptr);
    EXPECT_EQ(missing.state, InventoryState::portError);
    EXPECT_EQ(missing.reason, "not found: No such file or directory");

    EXPECT_EQ(inventoryStatus({bootloader}), 0) << "a logger that was read, wherever it waits";
    // The port error stands before the silent logger in the list, yet the silent logger's code is
    // the result: codes are ranked, not taken in order of appearance.
    EXPECT_EQ(inventoryStatus({bootloader, missing, silent}), err::kNoAnswer) << "the highest";
}

// "Up to date" travels as an error notification, but the summary keeps it as a flag beside the
// version noted earlier.
TEST(InventoryRows, AnUpToDateEndingIsNoted) {
    LoggerSummary logger = answered(kVantrel, 0x0118);
    logger.noted({kind::kError, err::kUpToDate});
    EXPECT_TRUE(logger.upToDate);
    EXPECT_EQ(logger.versionBefore, "1.24");
}

// A case expects either ports or an error, so one of the two is empty.
struct PortFileCase {
    const char* name;
    std::string text;
    std::vector<std::string> ports;
    std::string error;
};

class PortFiles : public testing::TestWithParam<PortFileCase> {};

// Why a site list was refused, empty when it was read; a refused list is a usage error.
std::string refusalOf(const Result<PortNames>& file) {
    if (file.ok()) return {};
    // EXPECT, not ASSERT: a fatal assertion cannot stand in a function that returns a value, and
    // the message is still wanted for the comparison.
    EXPECT_EQ(file.status().code(), exitcode::kUsage) << file.status().message();
    return file.status().message();
}

TEST_P(PortFiles, GiveTheirPortsOrTheLineThatIsWrong) {
    const PortFileCase& c = GetParam();
    const Result<PortNames> file = readPortFile(c.text);
    // A refused file counts as no ports, so each case checks both sides: the list and the reason.
    EXPECT_EQ(file.ok() ? *file : PortNames{}, c.ports);
    EXPECT_EQ(refusalOf(file), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortFiles,
    testing::Values(
        PortFileCase{
            "names_comments_blanks",
            "# rack 3\n\n/dev/ttyUSB0\r\n  rfc2217://plant-7:2217  # hall B\n\t\n"
            "socket://[fe80::7%eth0]:4001\n./lg#2\n",
            {"/dev/ttyUSB0", "rfc2217://plant-7:2217", "socket://[fe80::7%eth0]:4001", "./lg#2"},
            ""},
        PortFileCase{"empty", "", {}, "names no port"},
        PortFileCase{"only_comments", "# rack 3\n\n  # hall B\n", {}, "names no port"},
        PortFileCase{"duplicate",
                     "/dev/ttyUSB0\n# x\n/dev/ttyUSB1\n /dev/ttyUSB0 \n",
                     {},
                     "line 4: the port \"/dev/ttyUSB0\" is named twice (first on line 1)"},
        PortFileCase{
            "program_option", "mf:+\n", {}, "line 1: \"mf:+\" is a program option, not a port"},
        PortFileCase{"bad_network_name",
                     "ok\nrfc2217://host\n",
                     {},
                     "line 2: bad network port \"rfc2217://host\": no port number (write "
                     "rfc2217://HOST:PORT or socket://HOST:PORT)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortFiles, AFileThatCannotBeReadIsNamed) {
    EXPECT_EQ(refusalOf(readPortFileAt("/nonexistent/ports.txt")),
              "\"/nonexistent/ports.txt\": No such file or directory");
}

TEST(PortFiles, WhatIsNoSiteListIsRefusedUnreadOrUncounted) {
    test::TempDir dir;
    std::string many;
    // The <= makes one name more than the limit, all different, so that the count is the reason
    // for the refusal and not a duplicate.
    for (size_t i = 0; i <= kMaxPortFilePorts; ++i)
        many += "/dev/ttyUSB" + std::to_string(i) + "\n";
    EXPECT_EQ(refusalOf(readPortFile(many)), "names more than 1000 ports");
    {
        // The inner block closes the stream, which puts all bytes into the file before it is read
        // back.
        std::ofstream big(dir.path("big.txt"), std::ios::binary);
        // Read as text this would be a valid list, one long comment and one port. It is 14 bytes
        // over the limit, so the size alone refuses it.
        big << std::string(kMaxPortFileBytes, '#') << "\n/dev/ttyUSB0\n";
    }
    EXPECT_EQ(
        refusalOf(readPortFileAt(dir.path("big.txt"))),
        "\"" + dir.path("big.txt") + "\" is larger than 1 MiB: a site list names one port a line");
    EXPECT_EQ(refusalOf(readPortFileAt(dir.root().string())),
              "\"" + dir.root().string() + "\" is a directory");
    // The device opens and reads as empty, which gives the same complaint as an empty text, with
    // the path in front.
    EXPECT_EQ(refusalOf(readPortFileAt("/dev/null")), "\"/dev/null\" names no port");
}

}  // namespace
}  // namespace vantrel
