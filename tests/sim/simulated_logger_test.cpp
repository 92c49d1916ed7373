/*
 * Feeds eight-byte frames and hex record lines to a SimulatedLogger and compares its answers,
 * counters, history and memory with values worked out in advance. A test fills a LoggerConfig,
 * builds a logger from it and passes requests through talk(), which hands in the bytes and
 * collects the answer at a time the test supplies. The logger carries state from one request to
 * the next (mode, stored blocks, erase progress, occurrence counts), so the order of calls within
 * a test matters, and the tables of requests build a new logger per row. Faults are written as
 * rule text and turned into configuration by parseFaultRule before the logger is built. The last
 * tests exercise the rule and version parsers on their own.
 */
#include "sim/simulated_logger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "firmware/catalogue.hpp"
#include "sim_test_support.hpp"

namespace vantrel::sim::test {
namespace {

namespace p = vantrel::protocol;

// Returns a configuration by value, so a test can go on changing fields before it builds the
// logger. Fields not set here keep the defaults of LoggerConfig, and several expected answers
// below rest on those defaults.
LoggerConfig inBootloader(uint16_t bootloaderClass = p::kClassBL3) {
    LoggerConfig config;
    config.startInBootloader = true;
    config.bootloaderClass = bootloaderClass;
    return config;
}

// Takes the frame by value and reseals the copy, so callers can pass a literal whose last byte is
// a placeholder 0. The vector must already hold a full frame, because sealing writes the CRC in
// place.
Bytes withCrc(Bytes f) {
    wire::sealFrame(f.data());
    return f;
}

TEST(SimulatedLoggerIdentity, AnswersAsApplicationThenAsBootloaderAfterTheGuardedCommand) {
    SimulatedLogger logger{LoggerConfig{}};
    // Spelled out byte by byte so that the frame() helper is checked against fixed bytes too:
    // command 1 with bit 7 set gives 0x81, and 0xAA is the CRC.
    const Bytes request = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};  // the known identity frame
    ASSERT_EQ(request, identityFrame());

    // Bytes 2 and 3 carry the class high byte first (0x6627 = 26151) and bytes 4 and 5 the version
    // (0x0110 = 1.16). Bytes 1 and 6 are the two halves of the BLID, here 0xC8 and 0x02.
    EXPECT_EQ(talk(logger, request), withCrc({0x00, 0xC8, 0x66, 0x27, 0x01, 0x10, 0x02, 0}));
    EXPECT_TRUE(talk(logger, startBootloaderFrame()).empty());
    EXPECT_TRUE(logger.inBootloader());
    // The same request now gets the bootloader's class and version in bytes 2 to 5, while the BLID
    // bytes 1 and 6 stay as they were.
    EXPECT_EQ(talk(logger, request), withCrc({0x00, 0xC8, 0xC8, 0x02, 0x00, 0x00, 0x02, 0}));
    EXPECT_EQ(logger.count(Exchange::identity), 2);
    EXPECT_EQ(logger.count(Exchange::startBootloader), 1);
}

// Gives class, version and BLID values that differ from the defaults, so a swapped or misplaced
// byte shows up. The BLID 0x1234 is split: 0x12 goes to byte 1 and 0x34 to byte 6.
TEST(SimulatedLoggerIdentity, BootloaderReportsItsClassVersionAndBlid) {
    LoggerConfig config = inBootloader(p::kClassBL2);
    config.blVersion = 0x0203;
    config.blid = 0x1234;
    SimulatedLogger logger{config};
    EXPECT_EQ(talk(logger, identityFrame()),
              withCrc({0x00, 0x12, 0xC8, 0x01, 0x02, 0x03, 0x34, 0}));
}

// An all-zero frame has its own exchange, so it raises the wake count and not the rejected count,
// although both leave the sender without an answer.
TEST(SimulatedLoggerIdentity, WakeFramesAreCountedAndNeverAnswered) {
    SimulatedLogger logger{LoggerConfig{}};
    const Bytes zero(8, 0);
    EXPECT_TRUE(talk(logger, zero).empty());
    EXPECT_TRUE(talk(logger, zero).empty());
    EXPECT_EQ(logger.count(Exchange::wake), 2);
    EXPECT_EQ(logger.rejected(), 0);
}

TEST(SimulatedLoggerRejects, FramesARealLoggerWouldNotTake) {
    Bytes badCrc = identityFrame();
    badCrc[wire::kFrameCrcAt] ^= 0x01;
    // Byte 3 is the first guard byte of the start command. In the erase frame bytes 3 and 4 hold
    // the block number, so its guard sits in bytes 5 and 6.
    Bytes wrongGuard = startBootloaderFrame();
    wrongGuard[3] ^= 0x01;
    // Resealing after the change leaves the guard as the sole reason for refusal; without it the
    // frame would fail on its CRC and the guard would go untested.
    wrongGuard = withCrc(wrongGuard);
    Bytes wrongEraseGuard = eraseFrame(5);
    wrongEraseGuard[6] ^= 0x01;
    wrongEraseGuard = withCrc(wrongEraseGuard);
    // what                             frame
    const std::pair<const char*, Bytes> cases[] = {
        {"bad CRC", badCrc},
        {"wrong start guard", wrongGuard},
        {"wrong erase guard", wrongEraseGuard},
        {"unknown command", frame(7)},
        {"identity with an operand", frame(p::kCmdReadIdentity, {0, 1})},
        {"zero frame with a byte set", withCrc({0, 0, 0, 1, 0, 0, 0, 0})},
        {"unknown format operation", frame(p::kCmdFormat, {9})},
    };
    for (const auto& [what, f] : cases) {
        SCOPED_TRACE(what);
        // A new logger per row, since the checks below expect a rejected count of exactly 1 and an
        // empty history.
        SimulatedLogger logger{LoggerConfig{}};
        EXPECT_TRUE(talk(logger, f).empty());
        EXPECT_FALSE(logger.inBootloader());
        EXPECT_TRUE(logger.history().empty());
        // The eight bytes are refused as one message. A logger that dropped them one at a time
        // could count more than one rejection here.
        EXPECT_EQ(logger.rejected(), 1);
        // Still listening: the next good frame is answered.
        EXPECT_EQ(talk(logger, identityFrame()).size(), 8u);
    }
}

TEST(SimulatedLoggerRejects, LinesInTheApplicationAndBadLinesInTheBootloader) {
    SimulatedLogger app{LoggerConfig{}};
    // Record lines are understood in bootloader mode; in application mode even a well-formed one
    // gets no answer.
    EXPECT_EQ(talk(app, requestLine(p::kReqReadInfo)), "");

    // The seed 0xA0 gives data bytes 0xA0 to 0xDF, so the line is sure to contain letters that
    // lower-casing changes. With digits alone it would remain a valid line.
    std::string lowerCase = dataLine(0x0100, 0xA0);
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(c));
    std::string badChecksum = requestLine(p::kReqReadInfo);
    // Swaps the last digit for a different one that is still valid hex, so the line fails on its
    // checksum and not on its characters.
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    // what                            line
    const std::pair<const char*, std::string> cases[] = {
        {"bad checksum", badChecksum},
        {"lower-case hex", lowerCase},
        {"unknown request", requestLine(0x44)},
        {"begin of the first generation", requestLine(p::kReqBeginBL)},
        {"read info with an address", requestLine(p::kReqReadInfo, 0x0001)},
        {"16-byte data line", recordLine(p::kDataType, 0x0100, Bytes(16, 0x11))},
        {"type 2 record", recordLine(2, 0, {0x10, 0x00})},
    };
    for (const auto& [what, line] : cases) {
        SCOPED_TRACE(what);
        SimulatedLogger logger{inBootloader()};
        EXPECT_EQ(talk(logger, line), "");
        EXPECT_TRUE(logger.history().empty());
        // A refused line must leave no trace: the two data lines in the table may not store
        // anything either.
        EXPECT_TRUE(logger.memory().empty());
    }
}

TEST(SimulatedLoggerInfo, ReadInfoAnswersPlatformPrintAndInfoHighByteFirst) {
    LoggerConfig config = inBootloader();
    config.platform = 0x0117;
    config.print = 0x0231;
    config.info = 0xBEEF;
    SimulatedLogger logger{config};
    // The request in full: count 01, address 0000, type 05, code 20, checksum DA. The checksum
    // brings the byte sum to zero modulo 256: 01 + 05 + 20 = 26 hex, and 100 - 26 = DA.
    EXPECT_EQ(talk(logger, std::string(":0100000520DA")),
              recordLine(p::kDataType, 0, {0x01, 0x17, 0x02, 0x31, 0xBE, 0xEF}));
}

// The first-generation class stays silent on both read requests but does answer its own begin code
// 0x11 with a single zero data byte. The second and third classes use begin code 0x31 instead, and
// the BL3 logger in the rejects table refuses 0x11.
TEST(SimulatedLoggerInfo, FirstGenerationBootloaderKnowsNoReadInfo) {
    SimulatedLogger logger{inBootloader(p::kClassBL)};
    EXPECT_EQ(talk(logger, requestLine(p::kReqReadInfo)), "");
    EXPECT_EQ(talk(logger, requestLine(p::kReqReadBlock, 0x0060)), "");
    EXPECT_EQ(talk(logger, std::string(":0100000511E9")), recordLine(p::kDataType, 0, {0x00}));
}

// A block is 64 bytes, so block 0x0060 and byte address 0x1800 are the same place (0x60 * 64 =
// 0x1800), and block 0x0064 is 0x1900. The last two rows swap the two ways of addressing and must
// therefore land on erased memory, which reads as 0xFF.
TEST(SimulatedLoggerInfo, ReadBlockAddressesBlocksUnderBl3AndBytesUnderBl2) {
    Bytes infoBlock(64, 0xFF);
    infoBlock[0] = 0x27;  // 26151 = 0x6627, low byte first
    infoBlock[1] = 0x66;
    // The answer's address field is 0 whichever block was asked for, so one expected line serves
    // rows with different request addresses.
    const std::string infoAnswer = recordLine(p::kDataType, 0, infoBlock);
    const std::string erasedAnswer = recordLine(p::kDataType, 0, Bytes(64, 0xFF));
    // platform bootloader  request line        answer
    const struct {
        uint16_t platform;
        uint16_t bootloaderClass;
        std::string request;
        std::string answer;
    } cases[] = {
        {23, p::kClassBL3, ":01006005306A", infoAnswer},  // block 0x0060
        {23, p::kClassBL2, ":0118000530B2", infoAnswer},  // byte address 0x1800
        {16, p::kClassBL3, requestLine(p::kReqReadBlock, 0x0060), infoAnswer},
        {8, p::kClassBL3, requestLine(p::kReqReadBlock, 0x0064), infoAnswer},  // region 0 at 0x1900
        {8, p::kClassBL2, requestLine(p::kReqReadBlock, 0x1900), infoAnswer},
        {23, p::kClassBL3, requestLine(p::kReqReadBlock, 0x1800), erasedAnswer},
        {23, p::kClassBL2, requestLine(p::kReqReadBlock, 0x0060), erasedAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        LoggerConfig config = inBootloader(c.bootloaderClass);
        config.platform = c.platform;
        SimulatedLogger logger{config};
        EXPECT_EQ(talk(logger, c.request), c.answer);
    }
}

// With platform 0 the class is found at address 0 instead of at 0x1800 or 0x1900. It is stored low
// byte first, so 0x1234 reads back as 0x34, 0x12, the reverse of the order in an identity answer.
TEST(SimulatedLoggerInfo, PlatformWithoutKnownInformationBlockKeepsTheClassAtBlockZero) {
    LoggerConfig config = inBootloader();
    config.platform = 0;
    config.updateClass = 0x1234;
    SimulatedLogger logger{config};
    FlashBuffer answer;
    // Asserted, not merely expected: the bytes read below mean nothing if the line was not
    // decoded.
    ASSERT_TRUE(decodeLine(talk(logger, requestLine(p::kReqReadBlock, 0)), answer));
    EXPECT_EQ(answer.data()[0], 0x34);
    EXPECT_EQ(answer.data()[1], 0x12);
}

TEST(SimulatedLoggerProgramming, DataLinesAreStoredEchoedAndDumped) {
    SimulatedLogger logger{inBootloader()};
    EXPECT_EQ(talk(logger, std::string(":0100000531C9")), recordLine(p::kDataType, 0, {0x00}));
    // The higher address is sent first on purpose for the dump check below, which expects the
    // lines sorted by address and not in order of arrival.
    const std::string high = dataLine(0x0200, 0x40);
    const std::string low = dataLine(0x0100, 0x00);
    const std::string vector = dataLine(p::kVectorTableBlock, 0x80);
    for (const auto& line : {high, low, vector}) EXPECT_EQ(talk(logger, line), line);

    // The begin line and the vector line are not counted as data. The block at kVectorTableBlock
    // has an exchange of its own, which matters to fault rules that count occurrences.
    EXPECT_EQ(logger.count(Exchange::data), 2);
    EXPECT_EQ(logger.count(Exchange::vector), 1);
    const auto memory = logger.memory();
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_EQ(memory.at(0x0200)[0], 0x40);
    // The line counts up from 0x40 over 64 bytes, so the last one is 0x40 + 63 = 0x7F.
    EXPECT_EQ(memory.at(0x0200)[63], 0x7F);
    EXPECT_EQ(logger.memoryLines(), (std::vector<std::string>{low, high, vector, ":00000001FF"}));

    // A written block reads back as written.
    EXPECT_EQ(
        talk(logger, requestLine(p::kReqReadBlock, 0x0100)),
        recordLine(p::kDataType, 0, Bytes(memory.at(0x0100).begin(), memory.at(0x0100).end())));
}

TEST(SimulatedLoggerProgramming, EmptyMemoryDumpsOnlyTheEndLine) {
    SimulatedLogger logger{LoggerConfig{}};
    // This is the Intel HEX end-of-file record: no data, address 0, type 01, checksum FF. It
    // closes the dump even when no block was written.
    EXPECT_EQ(logger.memoryLines(), std::vector<std::string>{":00000001FF"});
}

TEST(SimulatedLoggerProgramming, FinishRestartsIntoTheApplicationAfterRestartMs) {
    LoggerConfig config = inBootloader();
    config.restartMs = 1000;
    config.classAfterUpdate = 0x1111;
    SimulatedLogger logger{config};
    // The finish arrives at 5000 ms and restartMs is 1000, so the logger is deaf until 6000. It
    // gives no answer to the finish and reports having left the bootloader at once, before the
    // restart is over.
    EXPECT_EQ(talk(logger, std::string(":0100000533C7"), 5000), "");
    EXPECT_FALSE(logger.inBootloader());
    EXPECT_TRUE(talk(logger, identityFrame(), 5999).empty());  // still restarting
    // At exactly 6000 ms it answers. The class is classAfterUpdate, while the version is still
    // 0x0110, as no image was written.
    EXPECT_EQ(talk(logger, identityFrame(), 6000),
              withCrc({0x00, 0xC8, 0x11, 0x11, 0x01, 0x10, 0x02, 0}));
    EXPECT_EQ(logger.count(Exchange::finish), 1);
    // The request sent at 5999 ms is counted as rejected, not as an identity exchange, so a fault
    // rule on identity would not count it either.
    EXPECT_EQ(logger.count(Exchange::identity), 1);
    EXPECT_EQ(logger.rejected(), 1);
}

// With classAfterUpdate left unset, the class reported after the finish is appClass. The finish
// code here is 0x13, which belongs to the first-generation class, and restartMs of 0 lets the
// logger answer at the same instant.
TEST(SimulatedLoggerProgramming, ClassAfterUpdateDefaultsToTheApplicationClass) {
    LoggerConfig config = inBootloader(p::kClassBL);
    config.appClass = 0x2222;
    config.restartMs = 0;
    SimulatedLogger logger{config};
    EXPECT_EQ(talk(logger, std::string(":0100000513E7")), "");
    const Bytes answer = talk(logger, identityFrame());
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_EQ(answer[2], 0x22);
    EXPECT_EQ(answer[3], 0x22);
}

TEST(SimulatedLoggerProgramming, StartApplicationLeavesTheBootloaderOnlyWithTheGuard) {
    LoggerConfig config = inBootloader();
    config.restartMs = 10;
    SimulatedLogger logger{config};
    // The frame has a valid CRC and the right argument but zeros where the guard belongs, so the
    // guard alone decides.
    Bytes unguarded = frame(p::kCmdStartApplication, {p::kStartApplicationArg, 0, 0, 0});
    EXPECT_TRUE(talk(logger, unguarded).empty());
    EXPECT_TRUE(logger.inBootloader());
    const Bytes start = frame(p::kCmdStartApplication,
                              {p::kStartApplicationArg, 0, p::kStartGuard[0], p::kStartGuard[1]});
    EXPECT_TRUE(talk(logger, start).empty());
    // The start came at 0 ms with restartMs 10, so 10 is the first moment at which an answer is
    // due. Byte 3 is the low byte of the class 0x6627.
    EXPECT_EQ(talk(logger, identityFrame(), 10)[3], 0x27);  // the application, 26151
}

// The start frame used here is the same one that works in the test above. What differs is the
// begin sent first: from then on the start is ignored, and the finish is what leads out of the
// bootloader.
TEST(SimulatedLoggerProgramming, AfterABeginOnlyAFinishMakesAnApplicationThatStarts) {
    LoggerConfig config = inBootloader();
    config.restartMs = 0;
    SimulatedLogger logger{config};
    const Bytes start = frame(p::kCmdStartApplication,
                              {p::kStartApplicationArg, 0, p::kStartGuard[0], p::kStartGuard[1]});
    EXPECT_EQ(talk(logger, std::string(":0100000531C9")), recordLine(p::kDataType, 0, {0x00}));
    EXPECT_TRUE(talk(logger, start).empty());
    EXPECT_TRUE(logger.inBootloader()) << "the begin erased the application";
    EXPECT_EQ(talk(logger, std::string(":0100000533C7")), "");
    EXPECT_FALSE(logger.inBootloader());
}

TEST(SimulatedLoggerProgramming, AfterAnUpdateTheApplicationAnswersTheVersionWritten) {
    // Written with every block of built-in image 1 (1.16): its version; with other blocks: the
    // configured one, else the version it had.
    const SharedFirmware image = builtInImage(1);
    // Four combinations: a complete or incomplete image, each with and without a configured
    // version. No begin line is sent, so data lines are accepted without one.
    for (const bool whole : {true, false}) {
        for (const std::optional<uint16_t> configured :
             {std::optional<uint16_t>{}, std::optional<uint16_t>{0x0205}}) {
            LoggerConfig config = inBootloader();
            config.appVersion = 0x0101;
            config.versionAfterUpdate = configured;
            config.restartMs = 0;
            SimulatedLogger logger{config};
            for (const std::string& line : image->lines) {
                // The rfind at position 0 is a prefix test: ":40" selects records of 64 data bytes
                // and leaves out others such as the end line. The incomplete run also skips the
                // image's first line.
                if (line.rfind(":40", 0) == 0 && (whole || line != image->lines.front()))
                    talk(logger, line);
            }
            talk(logger, std::string(":0100000533C7"));
            const Bytes answer = talk(logger, identityFrame());
            ASSERT_EQ(answer.size(), 8u);
            // A configured version wins in both runs. Without one, the complete image gives its
            // own 1.16 (0x0110), and the incomplete one leaves the 0x0101 set above.
            const uint16_t expected = configured ? *configured : whole ? 0x0110 : 0x0101;
            EXPECT_EQ(answer[4] << 8 | answer[5], expected) << whole;
        }
    }
}

TEST(SimulatedLoggerFormat, EraseIsDoneAtTheConfiguredPoll) {
    LoggerConfig config;
    // With 3 polls the first two after the erase return the plain status and the third sets bit
    // 0x80 in byte 1. The polls are sent once as raw bytes and then through frame(), and both
    // forms count towards the three.
    config.erasePolls = 3;
    SimulatedLogger logger{config};
    const Bytes status = withCrc({0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes done = withCrc({0, 0x80, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(talk(logger, Bytes{0x8A, 0x01, 0, 0, 0, 0, 0, 0x2B}), status);
    EXPECT_EQ(talk(logger, eraseFrame(1023)), status);
    EXPECT_EQ(talk(logger, Bytes{0x8A, 0x03, 0, 0, 0, 0, 0, 0x45}), status);
    EXPECT_EQ(talk(logger, frame(p::kCmdFormat, {p::kFormatPoll})), status);
    EXPECT_EQ(talk(logger, frame(p::kCmdFormat, {p::kFormatPoll})), done);
    EXPECT_EQ(talk(logger, frame(p::kCmdFormat, {p::kFormatPoll})), done);  // stays done
    EXPECT_EQ(talk(logger, Bytes{0x8A, 0x02, 0, 0, 0, 0, 0, 0x72}), status);

    const auto history = logger.history();
    // All seven frames are recorded, the polls included; index 1 is the erase. Block 1023 is
    // 0x03FF, so its bytes in the request are 0xFF and then 0x03.
    ASSERT_EQ(history.size(), 7u);
    EXPECT_EQ(history[1].exchange, Exchange::erase);
    EXPECT_EQ(history[1].request[3], 0xFF);  // block 1023, low byte first
    EXPECT_EQ(history[1].request[4], 0x03);
}

TEST(SimulatedLoggerFormat, BlockBeyondTheMemoryIsAnException) {
    SimulatedLogger logger{LoggerConfig{}};
    // Blocks run from 0 to 1023, so 1024 is the first one out of range. Unlike a bad guard, which
    // gets silence, this is answered with a sealed frame whose status byte is 0x20.
    EXPECT_EQ(talk(logger, eraseFrame(1024)), withCrc({0x20, 0, 0, 0, 0, 0, 0, 0}));
}

// Both frames are well formed, and the erase carries its guard and a valid block number; the mode
// alone makes the logger ignore them.
TEST(SimulatedLoggerFormat, TheBootloaderDoesNotFormat) {
    SimulatedLogger logger{inBootloader()};
    EXPECT_TRUE(talk(logger, frame(p::kCmdFormat, {p::kFormatBegin})).empty());
    EXPECT_TRUE(talk(logger, eraseFrame(0)).empty());
}

// One row per answer fault: what the program receives instead of the healthy answer.
struct DamageCase {
    // First part of the rule text, so it must be a name that parseFaultRule accepts.
    const char* kind;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get all
    // they need as arguments. isLine tells whether the answer is a record line or a frame, which
    // have different checks.
    bool (*expected)(const Bytes& healthy, const Bytes& got, bool isLine);
};

// Meant for record lines, whose checksum is the last two characters. The sizes are compared first
// because std::equal reads as many bytes from got as it takes from healthy. The final inequality
// makes sure the checksum did change.
bool sameExceptCheck(const Bytes& healthy, const Bytes& got) {
    return got.size() == healthy.size() &&
           std::equal(healthy.begin(), healthy.end() - 2, got.begin()) && got != healthy;
}

// Applies the check a receiver would use: the record codec for a line, the length and CRC-8 for a
// frame.
bool checkValid(const Bytes& got, bool isLine) {
    FlashBuffer decoded;
    return isLine ? decodeLine(textOf(got), decoded) : crcValid(got);
}

// The bytes differ from the healthy answer in exactly one place.
bool oneByteDiffers(const Bytes& healthy, const Bytes& got, size_t from, size_t to) {
    if (got.size() != healthy.size()) return false;
    int differences = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != healthy[i]) {
            // The allowed range is half open, [from, to). A difference outside it fails at once,
            // while inside it one or more are accepted, so a pair of hex digits at 9 and 10 may
            // differ in one digit or both.
            if (i < from || i >= to) return false;
            ++differences;
        }
    }
    return differences > 0;
}

const DamageCase kDamageCases[] = {
    {"silent", [](const Bytes&, const Bytes& got, bool) { return got.empty(); }},
    {"short",
     [](const Bytes& healthy, const Bytes& got, bool) {
         // Half is rounded down: an 8-byte frame is cut to 4 bytes and a 13-character line to 6.
         return got == Bytes(healthy.begin(),
                             healthy.begin() + static_cast<ptrdiff_t>(healthy.size() / 2));
     }},
    {"bad-check",
     [](const Bytes& healthy, const Bytes& got, bool isLine) {
         // A line may differ in its two checksum characters, a frame in byte 7, its CRC. The
         // answer must also fail its check.
         return (isLine ? sameExceptCheck(healthy, got) : oneByteDiffers(healthy, got, 7, 8)) &&
                !checkValid(got, isLine);
     }},
    {"exception",
     [](const Bytes& healthy, const Bytes& got, bool isLine) {
         // A record line has no status byte, so there the fault looks just like bad-check. In a
         // frame the exception bit is set in byte 0, the rest is unchanged and the CRC is made to
         // fit again.
         if (isLine) return sameExceptCheck(healthy, got) && !checkValid(got, isLine);
         return crcValid(got) && got[0] == (healthy[0] | p::kStatusException) &&
                std::equal(healthy.begin() + 1, healthy.end() - 1, got.begin() + 1);
     }},
    {"wrong-echo",
     [](const Bytes& healthy, const Bytes& got, bool isLine) {
         // Line: one data pair (and the checksum) changed; frame: byte 1 (and the CRC).
         const bool dataChanged = isLine ? oneByteDiffers({healthy.begin(), healthy.end() - 2},
                                                          {got.begin(), got.end() - 2}, 9, 11)
                                         : oneByteDiffers({healthy.begin(), healthy.end() - 1},
                                                          {got.begin(), got.end() - 1}, 1, 2);
         // The check still passes, so a receiver can notice this fault only by comparing the
         // content. In a line, position 0 is the colon, 1 to 2 the count, 3 to 6 the address and 7
         // to 8 the type, so 9 to 10 is the first data byte.
         return dataChanged && checkValid(got, isLine);
     }},
    {"garbage",
     [](const Bytes& healthy, const Bytes& got, bool isLine) {
         // The length stays right, so a receiver is not warned by a short read. For a line there
         // must also be no colon or hex digit, so nothing in it can be taken for the start or body
         // of a record.
         if (got.size() != healthy.size() || checkValid(got, isLine)) return false;
         if (!isLine) return true;
         uint8_t ignored = 0;
         return std::none_of(got.begin(), got.end(), [&](uint8_t c) {
             return c == ':' || hexDigitValue(static_cast<char>(c), ignored);
         });
     }},
    {"stale",
     [](const Bytes& healthy, const Bytes& got, bool isLine) {
         // What a reader of the answer's length then takes fails its check.
         const Bytes readBack(got.begin(), got.begin() + static_cast<ptrdiff_t>(healthy.size()));
         // One extra byte comes ahead of the healthy answer. A reader expecting 8 bytes gets the
         // extra one plus the first 7, and the true last byte is left on the line for its next
         // read.
         return got.size() == healthy.size() + 1 &&
                std::equal(healthy.begin(), healthy.end(), got.begin() + 1) &&
                !checkValid(readBack, isLine);
     }},
};

// The faulted request at occurrence 2: the first answer is the healthy one to compare with.
struct FaultTarget {
    const char* exchange;
    // Must put the logger into the mode that answers the request; otherwise the healthy answer
    // would be empty and the comparisons would prove nothing.
    LoggerConfig config;
    Bytes request;
    bool isLine;
};

// The requests can be repeated without changing the answer, which lets the first and third replies
// be compared for equality. The poll runs in application mode because the bootloader ignores
// format commands.
std::vector<FaultTarget> faultTargets() {
    LoggerConfig formatting;
    return {
        {"identity", inBootloader(), identityFrame(), false},
        {"poll", formatting, frame(p::kCmdFormat, {p::kFormatPoll}), false},
        {"read-info", inBootloader(), bytesOf(requestLine(p::kReqReadInfo)), true},
        {"read-block", inBootloader(), bytesOf(requestLine(p::kReqReadBlock, 0x0060)), true},
        {"begin", inBootloader(), bytesOf(requestLine(p::kReqBeginBL23)), true},
        {"data", inBootloader(), bytesOf(dataLine(0x0100, 0x30)), true},
    };
}

// Runs 6 targets against 7 kinds of damage, 42 loggers in all. Each gets the same request three
// times: healthy, damaged, healthy again.
TEST(SimulatedLoggerFaults, EachAnswerFaultDamagesTheAnswerAsDescribed) {
    for (const auto& target : faultTargets()) {
        for (const auto& damage : kDamageCases) {
            // For example "short:data:2": cut the second data answer. The omitted last part
            // defaults to one occurrence.
            const std::string rule = std::string(damage.kind) + ":" + target.exchange + ":2";
            SCOPED_TRACE(rule);
            LoggerConfig config = target.config;
            config.faults = {parseFaultRule(rule)};
            SimulatedLogger logger{config};
            const Bytes healthy = talk(logger, target.request);
            const Bytes got = talk(logger, target.request);
            EXPECT_TRUE(damage.expected(healthy, got, target.isLine));
            EXPECT_EQ(talk(logger, target.request), healthy);  // one time only
            const auto history = logger.history();
            ASSERT_EQ(history.size(), 3u);
            // The history records the fault next to the exchange it hit, and a healthy exchange
            // holds no value there.
            EXPECT_EQ(history[0].fault, std::nullopt);
            EXPECT_EQ(history[1].fault, parseFaultRule(rule).kind);
        }
    }
}

// With no erase started a poll reports done, 0x80 in byte 1. The fault turns that into 0x81: bit 0
// flips, the done bit stays, and the CRC matches the changed byte.
TEST(SimulatedLoggerFaults, WrongEchoOnAPollChangesABitThatDoesNotMatter) {
    LoggerConfig config;
    config.faults = {parseFaultRule("wrong-echo:poll")};
    SimulatedLogger logger{config};
    EXPECT_EQ(talk(logger, frame(p::kCmdFormat, {p::kFormatPoll})),
              withCrc({0, 0x81, 0, 0, 0, 0, 0, 0}));
}

// The third part of a rule is the first occurrence affected and the fourth how many in a row: 2:3
// hits 2, 3 and 4. A count of 0 has no end. Silenced requests are counted as well, or these
// windows would never move on.
TEST(SimulatedLoggerFaults, FromAndTimesSelectTheOccurrences) {
    // rule                     occurrences that are silent (of 1..6)
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"silent:identity", {1}},
        {"silent:identity:2:3", {2, 3, 4}},
        {"silent:identity:5", {5}},
        {"silent:identity:3:0", {3, 4, 5, 6}},
    };
    for (const auto& [rule, silent] : cases) {
        SCOPED_TRACE(rule);
        LoggerConfig config;
        config.faults = {parseFaultRule(rule)};
        SimulatedLogger logger{config};
        for (int occurrence = 1; occurrence <= 6; ++occurrence) {
            const bool expectSilent =
                std::find(silent.begin(), silent.end(), occurrence) != silent.end();
            EXPECT_EQ(talk(logger, identityFrame()).empty(), expectSilent)
                << "occurrence " << occurrence;
        }
    }
}

TEST(SimulatedLoggerFaults, RetriesCountAsOccurrencesAndRulesApplyPerExchange) {
    LoggerConfig config = inBootloader();
    config.faults = {parseFaultRule("bad-check:data:2"), parseFaultRule("silent:read-info")};
    SimulatedLogger logger{config};
    const std::string first = dataLine(0x0100, 1);
    const std::string second = dataLine(0x0101, 2);
    EXPECT_EQ(talk(logger, first), first);
    EXPECT_NE(talk(logger, second), second);  // occurrence 2 of data
    // The count follows requests received, not distinct blocks, so sending the same line again
    // moves past the faulted occurrence and succeeds.
    EXPECT_EQ(talk(logger, second), second);  // its retry is occurrence 3
    EXPECT_EQ(talk(logger, dataLine(p::kVectorTableBlock)).size(), 139u);  // a vector is no data
    // This is the first read-info, so its rule applies although four data and vector lines came
    // before; each exchange has its own counter.
    EXPECT_EQ(talk(logger, requestLine(p::kReqReadInfo)), "");
}

// The rule covers occurrences 1 and 2, so the third command takes effect. A sender that repeats
// the command gets through in the end.
TEST(SimulatedLoggerFaults, StayInAppIgnoresTheStartBootloaderCommand) {
    LoggerConfig config;
    config.faults = {parseFaultRule("stay-in-app:start-bootloader:1:2")};
    SimulatedLogger logger{config};
    for (int i = 0; i < 2; ++i) {
        talk(logger, startBootloaderFrame());
        EXPECT_FALSE(logger.inBootloader());
    }
    talk(logger, startBootloaderFrame());
    EXPECT_TRUE(logger.inBootloader());
}

TEST(SimulatedLoggerFaults, StuckEraseNeverCompletesButTheNextEraseDoes) {
    LoggerConfig config;
    config.faults = {parseFaultRule("stuck-erase:erase")};
    SimulatedLogger logger{config};
    const Bytes poll = frame(p::kCmdFormat, {p::kFormatPoll});
    talk(logger, eraseFrame(1023));
    // The poll is still answered; it is just the done bit that never appears. The rule hits the
    // first erase alone, so the second one resets the state and completes at the next poll.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(talk(logger, poll)[1] & p::kPollDone, 0);
    talk(logger, eraseFrame(1022));
    EXPECT_EQ(talk(logger, poll)[1] & p::kPollDone, p::kPollDone);
}

TEST(SimulatedLoggerFaults, HangupSilencesTheLoggerForGood) {
    LoggerConfig config;
    config.faults = {parseFaultRule("hangup:identity:2")};
    SimulatedLogger logger{config};
    EXPECT_EQ(talk(logger, identityFrame()).size(), 8u);
    EXPECT_FALSE(logger.hungUp());
    EXPECT_TRUE(talk(logger, identityFrame()).empty());
    EXPECT_TRUE(logger.hungUp());
    EXPECT_TRUE(talk(logger, identityFrame()).empty());
    // The request that triggers the hangup is counted, the one after it is not: from then on the
    // logger takes no notice of what it is sent.
    EXPECT_EQ(logger.count(Exchange::identity), 2);
}

TEST(SimulatedLoggerFaults, RandomFaultsHealAndRepeatWithTheSeed) {
    LoggerConfig config = inBootloader();
    config.randomFaultPercent = 100;
    config.seed = 7;
    // Random faults are drawn from these four alone. Kinds that pass the check, change the
    // logger's state or end the connection do not occur unless a rule asks for them.
    const std::vector<FaultKind> healing = {FaultKind::silent, FaultKind::badCheck,
                                            FaultKind::garbage, FaultKind::stale};
    // Builds a fresh logger from the same configuration on each call, so the random sequence
    // starts again from the seed and both runs must match fault for fault.
    const auto run = [&] {
        SimulatedLogger logger{config};
        for (int i = 0; i < 40; ++i) talk(logger, identityFrame());
        talk(logger, bytesOf(dataLine(0x0100)));
        talk(logger, Bytes(8, 0));  // no answer, so no fault
        return logger.history();
    };
    const auto first = run();
    const auto second = run();
    // Asserted because the loop below indexes both histories with the length of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].fault, second[i].fault);
    for (size_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(first[i].fault.has_value());
        EXPECT_NE(std::find(healing.begin(), healing.end(), *first[i].fault), healing.end());
    }
    // Entries 0 to 39 are the identity requests, 40 is the data line and 41 the zero frame. Even
    // at 100 percent the last has no fault, as there is no answer to damage.
    EXPECT_TRUE(first[40].fault.has_value());
    EXPECT_FALSE(first[41].fault.has_value());
}

TEST(SimulatedLoggerParsing, ResynchronisesAfterAStalePartialMessage) {
    SimulatedLogger logger{LoggerConfig{}};
    const Bytes request = identityFrame();
    // Half a frame, then silence: the next frame starts afresh.
    logger.receive(request.data(), 4, 0);
    // After a gap of 101 ms the 4 stale bytes are dropped and counted as one rejection. Were they
    // kept, they would join the first half of the new frame and spoil it.
    EXPECT_EQ(talk(logger, request, 101).size(), 8u);
    EXPECT_EQ(logger.rejected(), 1);
    // A frame split by a short pause is still one frame.
    logger.receive(request.data(), 4, 200);
    // The gap here is 300 - 200 = 100 ms, still short enough to continue the frame, so the limit
    // lies between 100 and 101.
    EXPECT_EQ(talk(logger, Bytes(request.begin() + 4, request.end()), 300).size(), 8u);
    // Half a line, then a frame much later.
    SimulatedLogger bootloader{inBootloader()};
    const std::string line = dataLine(0x0100);
    // 70 of the line's 139 characters. The frame that follows must not be swallowed as the rest of
    // the line, and the unfinished block must not be stored.
    bootloader.receive(reinterpret_cast<const uint8_t*>(line.data()), 70, 0);
    EXPECT_EQ(talk(bootloader, request, 500).size(), 8u);
    EXPECT_TRUE(bootloader.memory().empty());
}

TEST(SimulatedLoggerParsing, NoiseBetweenMessagesIsIgnored) {
    SimulatedLogger logger{inBootloader()};
    const std::string line = requestLine(p::kReqBeginBL23);
    Bytes stream = bytesOf("\r\n ");
    stream.insert(stream.end(), line.begin(), line.end());
    stream.push_back('\n');
    const Bytes f = identityFrame();
    stream.insert(stream.end(), f.begin(), f.end());
    const Bytes answer = talk(logger, stream);
    // Both answers come from a single receive: 13 characters for a record with one data byte (1 +
    // 2 + 4 + 2 + 2 + 2) and 8 bytes for the identity frame.
    EXPECT_EQ(answer.size(), 13u + 8u);
    // A colon without a count is dropped; what follows is taken on its own.
    EXPECT_EQ(talk(logger, ":Z" + line), recordLine(p::kDataType, 0, {0}));
}

TEST(SimulatedLoggerParsing, ByteByByteIsTheSameAsAtOnce) {
    SimulatedLogger logger{inBootloader()};
    const std::string line = dataLine(0x0123, 9);
    // Stops one short of the end; the last character goes through talk(), which also collects the
    // output. Anything answered too early would show up in that same output and break the
    // comparison.
    for (size_t i = 0; i + 1 < line.size(); ++i)
        logger.receive(reinterpret_cast<const uint8_t*>(&line[i]), 1, 0);
    EXPECT_EQ(talk(logger, line.substr(line.size() - 1)), line);
}

TEST(FaultRuleParsing, AcceptsEveryNameAndRejectsNonsense) {
    const FaultRule rule = parseFaultRule("silent:identity:2:3");
    EXPECT_EQ(rule.kind, FaultKind::silent);
    EXPECT_EQ(rule.at, Exchange::identity);
    EXPECT_EQ(rule.from, 2);
    EXPECT_EQ(rule.times, 3);
    const FaultRule defaults = parseFaultRule("stuck-erase:erase");
    EXPECT_EQ(defaults.from, 1);
    EXPECT_EQ(defaults.times, 1);
    EXPECT_EQ(parseFaultRule("hangup:finish").at, Exchange::finish);
    EXPECT_EQ(parseFaultRule("stay-in-app:start-bootloader").kind, FaultKind::stayInApp);
    // Pairs each kind with an exchange it is allowed on: stay-in-app needs start-bootloader, and
    // the others all accept erase.
    for (FaultKind k : allFaultKinds()) {
        EXPECT_NO_THROW(parseFaultRule(std::string(faultName(k)) + ":" +
                                       (k == FaultKind::stayInApp ? "start-bootloader" : "erase")));
    }
    for (Exchange e : allExchanges())
        EXPECT_NO_THROW(parseFaultRule("hangup:" + std::string(exchangeName(e))));

    // Besides unknown names and malformed numbers, a kind can be refused for its exchange: finish
    // and wake have no answer, so there is nothing to silence or garble. Occurrences start at 1,
    // so 0 is refused there, though it is valid as the count. Names are case-sensitive.
    for (const char* bad :
         {"", "silent", "quiet:identity", "silent:hello", "silent:identity:0", "silent:identity:x",
          "silent:identity:1:-1", "silent:identity:1:2:3", "silent:identity:2x", "silent:finish",
          "garbage:wake", "stay-in-app:identity", "stuck-erase:poll", "SILENT:identity"}) {
        EXPECT_THROW(parseFaultRule(bad), std::invalid_argument) << bad;
    }
}

// Each part fills one byte, so 1.16 becomes 0x01 and 0x10, and 255 is the highest value either
// part can have; 1.256 is refused instead of carrying into the major number.
TEST(VersionParsing, MajorHighMinorLow) {
    EXPECT_EQ(parseVersion("1.16"), 0x0110);
    EXPECT_EQ(parseVersion("0.0"), 0x0000);
    EXPECT_EQ(parseVersion("255.255"), 0xFFFF);
    for (const char* bad : {"", "1", "1.", ".1", "1.256", "-1.0", "1.2.3", "a.b", "1,16"}) {
        EXPECT_THROW(parseVersion(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace vantrel::sim::test
