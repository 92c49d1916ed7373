// The whole update against the in-process simulated logger, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "firmware/firmware_file.hpp"
#include "link/eorv.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using namespace testing_support;
using sim::Exchange;
using sim::FaultKind;
using sim::FaultRule;
using sim::LoggerConfig;

// Drives whole update jobs against a simulated logger and judges them from both ends: by the
// notifications a job posts and by the exchanges the logger records. A test first sets the shared
// `settings`, `cancel` or `file` and builds a LoggerConfig, which also carries the faults to
// inject; runSimJob() then runs the job and returns its posts and its virtual duration. FromFile
// adds an image read from disk, made by editing built-in image 2. Parameterized suites feed tables
// of settings, logger facts or faults through one test body. Because time is virtual, pauses can
// be checked to the millisecond.
class Update : public SettingsReset {};

// Platform and print have to change together: built-in image 1 fits 16 with 18, while the default
// logger reports 23 with 49 and gets image 2. Changing just one of them gives a logger that no
// built-in image fits.
LoggerConfig platform16() {
    LoggerConfig c;
    c.platform = 16;
    c.print = 18;
    return c;
}

std::vector<Exchange> exchangesOf(const sim::SimulatedLogger& logger) {
    std::vector<Exchange> out;
    for (const auto& e : logger.history()) out.push_back(e.exchange);
    return out;
}

TEST_F(Update, FromTheApplicationWritesImage2WithTheVectorTableLast) {
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);

    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
    const std::vector<Notification> identification(job.posts.begin(), job.posts.begin() + 13);
    // The order is part of the check. The running application answers first with class 26151, then
    // the bootloader with 0xC802 and its facts. Image 1 is tried and passed over, image 2 is
    // taken, and the first progress post follows the start of the update.
    const std::vector<Notification> expected = {
        {kind::kClass, 26151},   {kind::kVersion, 0x0110}, {kind::kClass, 0xC802},
        {kind::kVersion, 0},     {kind::kBlid, 0xC802},    {kind::kPlatform, 23},
        {kind::kPrint, 49},      {kind::kInfo, 0},         {kind::kUpdateClass, 26151},
        {kind::kCheckSource, 1}, {kind::kCheckSource, 2},  {kind::kUpdateStart, 0},
        {kind::kProgress, 1}};
    EXPECT_EQ(identification, expected);
    EXPECT_EQ(chosen(), 2);
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));
    EXPECT_TRUE(job.has(kind::kVectorTable, 0));
    EXPECT_TRUE(job.has(kind::kVectorTable, 1));
    EXPECT_EQ(job.ofKind(kind::kProgress).back().value, 98);

    const auto history = exchangesOf(*logger);
    // Both searches run from the end, so each finds the last exchange of its kind and its distance
    // from rbegin() says how late it came. The smaller distance is the later exchange, hence the
    // vector table must have the smaller one.
    const auto lastData = std::find(history.rbegin(), history.rend(), Exchange::data);
    const auto vector = std::find(history.rbegin(), history.rend(), Exchange::vector);
    EXPECT_LT(vector - history.rbegin(), lastData - history.rbegin())
        << "vector table not written last";
    EXPECT_EQ(logger->count(Exchange::startBootloader), 1);
    // The identification left 0xC802 as the latest class, so finding 26151 at the back proves that
    // the application was asked again and answered after the update.
    EXPECT_EQ(job.ofKind(kind::kClass).back().value, 26151);  // after the restart
}

TEST_F(Update, InTheBootloaderAlreadyNeedsNoStartCommand) {
    LoggerConfig c = platform16();
    c.startInBootloader = true;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
    EXPECT_EQ(logger->count(Exchange::startBootloader), 0);
    EXPECT_EQ(chosen(), 1);
    EXPECT_TRUE(memoryEqualsImage(*logger, 1));
    // Images are tried in ascending order and the search stops at the first fit. Image 1 fits this
    // platform 16 logger, so a check of image 2 would mean that the search had gone on.
    EXPECT_FALSE(job.has(kind::kCheckSource, 2)) << "the first fitting image wins";
}

TEST_F(Update, SecondGenerationBootloaderReadsTheInfoBlockByByteAddress) {
    LoggerConfig c;
    c.bootloaderClass = 0xC801;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    // The built-in images number 64-byte blocks, which a "BL2" does not: the one whose header
    // fits is not written.
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
    EXPECT_EQ(job.ofKind(kind::kOtherGeneration),
              (std::vector<Notification>{{kind::kOtherGeneration, 2}}));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
    // The loop below asserts nothing when no such request exists, so this count is what guarantees
    // that exactly one request is compared.
    EXPECT_EQ(logger->count(Exchange::readBlock), 1);
    for (const auto& e : logger->history()) {
        if (e.exchange != Exchange::readBlock) continue;
        EXPECT_EQ(std::string(e.request.begin(), e.request.end()), ":0118000530B2");
    }
}

TEST_F(Update, FirstGenerationBootloaderIsNotAskedForInformation) {
    LoggerConfig c;
    c.bootloaderClass = 0xC800;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
    // Neither kind of request may be sent to this bootloader, so the platform and print posted
    // below are zeros that stand for no answer, and the update class 26113 does not come from the
    // info block either.
    EXPECT_EQ(logger->count(Exchange::readInfo), 0);
    EXPECT_EQ(logger->count(Exchange::readBlock), 0);
    EXPECT_TRUE(job.has(kind::kPlatform, 0));
    EXPECT_TRUE(job.has(kind::kPrint, 0));
    EXPECT_TRUE(job.has(kind::kUpdateClass, 26113));
}

struct ModelCase {
    uint16_t appClass;
    uint16_t version;
    // When false, the class and version of the running application do not keep the job from
    // starting the bootloader.
    bool checkModel;
    bool accepted;
};

class ModelCheck : public Update, public testing::WithParamInterface<ModelCase> {};

TEST_P(ModelCheck, OnlyAVantrelOneIsSwitchedIntoTheBootloader) {
    const ModelCase m = GetParam();
    settings.checkModel = m.checkModel;
    LoggerConfig c;
    c.appClass = m.appClass;
    c.appVersion = m.version;
    c.classAfterUpdate = 26151;
    settings.readInfoOnly = true;  // the model check is all this case is about
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    // Reaching the info-only ending shows that the job got past the model check and through the
    // identification. A refusal ends earlier, which the count of bootloader starts below confirms.
    EXPECT_EQ(job.final().value, m.accepted ? err::kInfoOnly : err::kNotEligible);
    EXPECT_EQ(logger->count(Exchange::startBootloader), m.accepted ? 1 : 0);
}

// With the check on, class 26151 is accepted from 0x0100 to 0x01FF, and the rows sit on both sides
// of each bound: 0x00FF and 0x0200 are refused. Class 26150 is refused although 0x0110 lies in
// that range. With the check off, even 26150 at 0x0200 passes.
INSTANTIATE_TEST_SUITE_P(
    Versions, ModelCheck,
    testing::Values(ModelCase{26151, 0x00FF, true, false}, ModelCase{26151, 0x0100, true, true},
                    ModelCase{26151, 0x01FF, true, true}, ModelCase{26151, 0x0200, true, false},
                    ModelCase{26150, 0x0110, true, false}, ModelCase{26150, 0x0200, false, true}));

TEST_F(Update, AnApplicationThatStaysEndsWith40EvenWithoutTheModelCheck) {
    // Turning the model check off rules it out as the source of the refusal, so the code must come
    // from the logger still running its application after the start command.
    settings.checkModel = false;
    LoggerConfig c;
    c.faults = {FaultRule{FaultKind::stayInApp, Exchange::startBootloader}};
    const JobResult job = runSimJob(makeLogger(c));
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNotEligible}));
}

struct SelectionCase {
    const char* name;
    uint16_t platform;
    uint16_t print;
    uint16_t updateClass;
    uint16_t blVersion;
    bool checkClass;
    bool checkPlatform;
    int32_t expectedCode;  // 70: selected (info only), 47: nothing fits
};

// The cases run in info-only mode, so a match ends with a code of its own and no memory is
// touched. That lets one test body tell a fitting header from a refused one by the final code
// alone.
class Selection : public Update, public testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, TestsEveryHeaderField) {
    const SelectionCase s = GetParam();
    settings.checkClass = s.checkClass;
    settings.checkPlatform = s.checkPlatform;
    settings.readInfoOnly = true;
    LoggerConfig c;
    c.platform = s.platform;
    c.print = s.print;
    c.updateClass = s.updateClass;
    c.blVersion = s.blVersion;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, s.expectedCode}));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
    EXPECT_TRUE(logger->memory().empty());
}

// Each row departs from the fitting one in the logger's facts, in most cases in a single field.
// Switching a check off forgives a different class, even an unnamed one, and a different but named
// platform. An unnamed platform (25) or print (41) is refused even with the platform check off,
// because those have no name to work with.
INSTANTIATE_TEST_SUITE_P(
    Headers, Selection,
    testing::Values(
        SelectionCase{"fits", 23, 49, 26151, 0, true, true, err::kInfoOnly},
        SelectionCase{"other_update_class", 23, 49, 26150, 0, true, true, err::kNoMatch},
        SelectionCase{"class_check_off", 23, 49, 26150, 0, false, true, err::kInfoOnly},
        SelectionCase{"unnamed_class", 23, 49, 26125, 0, false, true, err::kInfoOnly},
        SelectionCase{"other_platform", 16, 49, 26151, 0, true, true, err::kNoMatch},
        SelectionCase{"platform_check_off", 16, 49, 26151, 0, true, false, err::kInfoOnly},
        SelectionCase{"unnamed_platform", 25, 49, 26151, 0, true, false, err::kNoMatch},
        SelectionCase{"unnamed_print", 23, 41, 26151, 0, false, false, err::kNoMatch},
        SelectionCase{"bootloader_version", 23, 49, 26151, 1, true, true, err::kNoMatch}),
    [](const auto& i) { return i.param.name; });

TEST_F(Update, AnUnnamedPlatformSkipsTheBlockRead) {
    LoggerConfig c;
    c.platform = 25;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    // Where the block lies depends on the platform, so with an unnamed one there is no address to
    // ask for. Platform and update class are then both posted as 65535, and no image can match
    // them.
    EXPECT_EQ(logger->count(Exchange::readBlock), 0);
    EXPECT_TRUE(job.has(kind::kPlatform, 65535));
    EXPECT_TRUE(job.has(kind::kUpdateClass, 65535));
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
}

TEST_F(Update, InfoOnlyPostsTheWholeIdentificationAndWritesNothing) {
    settings.readInfoOnly = true;
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kInfoOnly}));
    for (uint32_t k :
         {kind::kBlid, kind::kPlatform, kind::kPrint, kind::kInfo, kind::kUpdateClass}) {
        // Exactly one post of each kind is required, so a value that is missing and a value posted
        // twice both fail. The streamed kind tells which one it was.
        EXPECT_EQ(job.ofKind(k).size(), 1u) << k;
    }
    EXPECT_EQ(logger->count(Exchange::begin), 0);
}

// Loads the job's image from a real file, so that the writer, the loader and the update are
// exercised together. The image reaches the job through the shared `file`, not through an argument
// of runSimJob(), so loadImage2() has to be called before the job is run.
class FromFile : public Update {
  protected:
    test::TempDir dir;
    // Image 2 as a file, with `edit` applied to its line list and `editHeader` to its header.
    void loadImage2(const std::function<void(std::vector<std::string>&)>& edit,
                    const std::function<void(TBl3FileHeader&)>& editHeader = {}) {
        TBl3FileHeader header;
        getHeader(nullptr, 2, header);
        // The default argument is an empty std::function, and calling one throws
        // std::bad_function_call, hence the test before the call.
        if (editHeader) editHeader(header);
        std::vector<std::string> lines;
        std::string line;
        TBl3FileHeader scratch;
        int32_t last = 0;
        // getLastLine() gives the index of the last line and not a count, so the bound is
        // inclusive. With `<` the end record would be lost, and every image made here would be
        // refused for its last line.
        for (int32_t i = 0; i <= getLastLine(nullptr, 2); ++i) {
            accessFirmware(nullptr, 2, 2, i, line, last, scratch);
            lines.push_back(line);
        }
        edit(lines);
        const auto path = dir / "image.fw";
        std::ofstream out(path, std::ios::binary);
        writeFirmwareFile(out, header, lines);
        // The stream buffers its output. Without closing it first, loadImage() could read a file
        // whose tail has not been written yet.
        out.close();
        file = loadImage(path.string()).value();
    }
};

TEST_F(FromFile, ALoadedImageIsWrittenLikeABuiltInOne) {
    loadImage2([](auto&) {});
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
    // Image number 0 stands for the loaded file, while built-in images count from 1. With a file
    // present the built-in ones are not tried, which the missing check of source 1 shows.
    EXPECT_EQ(chosen(), 0);
    EXPECT_TRUE(job.has(kind::kCheckSource, 0));
    EXPECT_FALSE(job.has(kind::kCheckSource, 1));
    EXPECT_TRUE(memoryEqualsImage(*logger, 0, file));
}

TEST_F(FromFile, ABadLineIsFoundBeforeAnythingIsWritten) {
    // Nine characters come before the data of a line (colon, count, address and type), so position
    // 20 lies within the data, and 'x' is no hex digit. The line stands far into the image:
    // finding it before the begin request means that all lines up to it were converted before
    // anything was sent.
    loadImage2([](auto& lines) { lines[300][20] = 'x'; });
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);
    EXPECT_TRUE(job.has(kind::kConversionError, 300));
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kConversion}));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
    EXPECT_EQ(logger->count(Exchange::data), 0);
}

TEST_F(FromFile, TheEndRecordMustBeExact) {
    // The four edits are an end record in lower case, an empty line after it, no end record at
    // all, and an end record with no data lines before it. The last one is refused although the
    // record itself is exact.
    for (auto edit : std::vector<std::function<void(std::vector<std::string>&)>>{
             [](auto& l) { l.back() = ":00000001ff"; }, [](auto& l) { l.push_back(""); },
             [](auto& l) { l.pop_back(); }, [](auto& l) { l = {":00000001FF"}; }}) {
        // Each pass starts again from built-in image 2, overwrites the same file and replaces
        // `file`, so the edits do not add up.
        loadImage2(edit);
        auto logger = makeLogger();
        const JobResult job = runSimJob(logger);
        EXPECT_EQ(job.final(), (Notification{kind::kError, err::kLastLine}));
        EXPECT_EQ(logger->count(Exchange::begin), 0);
    }
}

TEST_F(FromFile, ShortRecordsAreSkippedAndALaterVectorTableWins) {
    FlashBuffer later;
    loadImage2([&](auto& lines) {
        later.FlashLine = lines[32];  // the vector table
        ASSERT_TRUE(lineToRecord(later));
        // Bytes 0 to 3 of the record are count, address and type, so byte 4 is the first data
        // byte. Changing it keeps the address, which makes this a second vector table for the same
        // block rather than a different line.
        later.FlashRecord[4] ^= 0xFF;  // other content for the same block
        recordToLine(later);
        lines.insert(lines.begin() + 40, later.FlashLine);
        // The checksum is correct: the bytes 02, 12, 34, 00, AB and CD add up to 0x1C0, and 0x40
        // brings the low byte to zero. The line is therefore passed over for its length and not
        // rejected as damaged.
        lines.insert(lines.begin() + 5, ":02123400ABCD40");  // two data bytes: never sent
    });
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
    // The two posts with value 0 match the two vector tables in the file, and the single post with
    // value 1 matches the one vector exchange counted below.
    EXPECT_EQ(job.ofKind(kind::kVectorTable),
              (std::vector<Notification>{
                  {kind::kVectorTable, 0}, {kind::kVectorTable, 0}, {kind::kVectorTable, 1}}));
    EXPECT_EQ(logger->count(Exchange::vector), 1);
    // The key is a block number: 0x03DF times 64 is byte address 0xF7C0. The content must be that
    // of the altered line, which proves that the later table replaced the earlier one.
    const auto block = logger->memory().at(0x03DF);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), later.data()));
}

// What the header of a file claims against what the logger's bootloader reported: only the
// logger's generation and the memory map of its platform decide what may be written.
struct FitCase {
    const char* name;
    uint16_t headerGeneration;
    uint16_t headerPlatform;  // with the print of that platform's built-in image
    // When it has no value, the lines of image 2 stay as they are and only the header is changed.
    std::optional<uint16_t> extraBlock;
    uint16_t loggerBootloader;
    uint16_t loggerPlatform;
    uint32_t refusal;  // the notification that names why; 0: written
};

class LoggerFacts : public FromFile, public testing::WithParamInterface<FitCase> {};

TEST_P(LoggerFacts, DecideWhatIsWritten) {
    const FitCase f = GetParam();
    // The same print goes into the header and into the logger, so a wrong print can never be the
    // reason for a refusal here.
    const uint16_t print = f.headerPlatform == 16 ? 18 : 49;
    loadImage2(
        [&](auto& lines) {
            if (!f.extraBlock) return;
            FlashBuffer extra;
            const std::array<uint8_t, 64> data{};
            extra.setRecord(64, *f.extraBlock, 0, data.data());
            recordToLine(extra);
            // The position is what the test checks later: the notification for a block outside
            // memory must carry index 3. The line is otherwise well formed, with 64 zero bytes and
            // a block number of its own, so nothing but its address can be objected to.
            lines.insert(lines.begin() + 3, extra.FlashLine);
        },
        [&](TBl3FileHeader& h) {
            h.orv_bl = f.headerGeneration;
            h.orv_platform = f.headerPlatform;
            h.orv_print = print;
        });
    LoggerConfig c;
    c.bootloaderClass = f.loggerBootloader;
    c.platform = f.loggerPlatform;
    c.print = print;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    if (f.refusal == 0) {
        EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
        EXPECT_TRUE(memoryEqualsImage(*logger, 0, file));
        return;
    }
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
    // One refusal is expected and not one per offending line. In the row where a \"BL2\" gets
    // block numbers, many lines lie outside memory and still a single post names the problem.
    EXPECT_EQ(job.ofKind(f.refusal).size(), 1u);
    if (f.refusal == kind::kOutsideMemory && f.extraBlock) {
        EXPECT_TRUE(job.has(kind::kOutsideMemory, 3)) << "names the line";
    }
    EXPECT_EQ(logger->count(Exchange::begin), 0);
    EXPECT_TRUE(logger->memory().empty());
}

// Image 2's blocks lie in region 5 and 6 of platform 23; block 0x0001 lies in no region of any
// platform, block 0x0FC0 (0x3F000) in region 6 of platform 23 but beyond that of platform 16.
INSTANTIATE_TEST_SUITE_P(
    Claims, LoggerFacts,
    testing::Values(
        FitCase{"fits", 3, 23, std::nullopt, 0xC802, 23, 0},
        FitCase{"a_block_in_no_region", 3, 23, 0x0001, 0xC802, 23, kind::kOutsideMemory},
        FitCase{"generation_2_claimed_on_bl3", 2, 23, 0x0001, 0xC802, 23, kind::kOtherGeneration},
        FitCase{"generation_2_claimed_on_bl3_fitting", 2, 23, std::nullopt, 0xC802, 23,
                kind::kOtherGeneration},
        FitCase{"block_of_the_bigger_platform", 3, 23, 0x0FC0, 0xC802, 23, 0},
        FitCase{"platform_16_claimed_block_beyond_it", 3, 16, 0x0FC0, 0xC802, 16,
                kind::kOutsideMemory},
        FitCase{"generation_3_on_bl2", 3, 23, std::nullopt, 0xC801, 23, kind::kOtherGeneration},
        // A "BL2" takes byte addresses: block numbers read as such lie in no region.
        FitCase{"generation_2_on_bl2", 2, 23, std::nullopt, 0xC801, 23, kind::kOutsideMemory}),
    [](const auto& i) { return i.param.name; });

TEST_F(FromFile, TheMemoryCheckStaysOnWithThePlatformCheckOff) {
    // A platform-23 image over a platform-16 logger: its blocks from 0x9000 on are inside
    // platform 16's program memory, those beyond 0x243FF would not be.
    settings.checkPlatform = false;
    loadImage2([](auto& lines) {
        FlashBuffer extra;
        const std::array<uint8_t, 64> data{};
        // Block 0x0FC0 is byte address 0x3F000, beyond the 0x243FF at which platform 16 ends. It
        // is inserted as the first line, so the refusal must name index 0.
        extra.setRecord(64, 0x0FC0, 0, data.data());
        recordToLine(extra);
        lines.insert(lines.begin(), extra.FlashLine);
    });
    LoggerConfig c = platform16();
    // The image claims print 49. Giving the logger the same print leaves the memory check as the
    // one reason to refuse.
    c.print = 49;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
    EXPECT_TRUE(job.has(kind::kOutsideMemory, 0));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
}

TEST_F(FromFile, AFirstGenerationBootloaderIsNeverWritten) {
    // "BL" reports no platform (it reads as 0) and takes byte addresses: an image made for what
    // it reports still has its address fields outside every region of platform 0.
    loadImage2([](auto&) {},
               [](TBl3FileHeader& h) {
                   // These fields agree with what the logger reports, class 26113 and zero for
                   // platform and print, so the header comparison lets the image through and the
                   // refusal has to come from its addresses.
                   h.orv_bl = 2;
                   h.orv_class = 26113;
                   h.orv_platform = 0;
                   h.orv_print = 0;
               });
    LoggerConfig c;
    c.bootloaderClass = 0xC800;
    c.classAfterUpdate = 26113;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kNoMatch}));
    EXPECT_EQ(exchangesOf(*logger).front(), Exchange::wake);
    EXPECT_EQ(logger->count(Exchange::readInfo) + logger->count(Exchange::readBlock), 0);
    EXPECT_EQ(job.ofKind(kind::kOutsideMemory).size(), 1u);
    EXPECT_EQ(logger->count(Exchange::begin), 0);
}

TEST_F(Update, AWrongEchoStopsTheUpdateWithTheLineIndex) {
    LoggerConfig c;
    c.faults = {FaultRule{FaultKind::wrongEcho, Exchange::data, 6}};
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_TRUE(job.has(kind::kProgrammingError, 5));
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kProgramming}));
    EXPECT_EQ(logger->count(Exchange::vector), 0) << "the vector table after a failed line";
    EXPECT_EQ(logger->count(Exchange::finish), 0);
}

// Where nothing is to be written, a logger that ran its application is started again.
struct DecisionCase {
    const char* name;
    uint16_t platform;
    uint16_t runningVersion;
    bool platform23File;  // image 2 as the job's file, else the built-in images
    bool onlyOutdated;
    bool allowOlder;
    // Otherwise the error code that the job must end with, which also means that no begin request
    // was sent.
    int32_t ending;  // 0: written
    bool switched;   // the logger was asked to start its bootloader
};

class Decision : public FromFile, public testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, LeavesTheLoggerRunningWhenNothingIsWritten) {
    const DecisionCase d = GetParam();
    settings.onlyOutdated = d.onlyOutdated;
    settings.allowOlder = d.allowOlder;
    if (d.platform23File) loadImage2([](auto&) {});
    LoggerConfig c;
    c.platform = d.platform;
    c.print = d.platform == 16 ? 18 : 49;
    c.appVersion = d.runningVersion;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(logger->count(Exchange::startBootloader), d.switched ? 1 : 0);
    // This holds for each row, written or not: a logger that was switched into its bootloader must
    // be back in its application when the job ends.
    EXPECT_FALSE(logger->inBootloader());
    if (d.ending == 0) {
        EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
        // The version comes from the image written, 0x0110 for platform 16 and 0x0118 for platform
        // 23, and differs from the one running before except in the row that rewrites the same
        // version.
        EXPECT_EQ(job.ofKind(kind::kVersion).back().value, d.platform == 16 ? 0x0110 : 0x0118)
            << "the version the new firmware answers";
        return;
    }
    EXPECT_EQ(job.final(), (Notification{kind::kError, d.ending}));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
    // A logger that was never switched needs no start command, and sending one would be an error.
    // The same condition governs the post that tells the user which version was left running.
    EXPECT_EQ(logger->count(Exchange::startApplication), d.switched ? 1 : 0);
    EXPECT_EQ(job.has(kind::kLeftRunning, d.runningVersion), d.switched);
}

// The platform is known only once the bootloader has answered. A logger at 0x011E is newer than
// both built-in images (0x0110 and 0x0118), so with only-outdated set it is left alone without a
// switch. Platform 16 at 0x0110 is older than 0x0118, so it must be switched before its own image
// turns out to be no newer, and is then started again.
INSTANTIATE_TEST_SUITE_P(
    Versions, Decision,
    testing::Values(DecisionCase{"platform_16_at_its_newest", 16, 0x0110, false, true, false,
                                 err::kUpToDate, true},
                    DecisionCase{"platform_16_outdated", 16, 0x010A, false, true, false, 0, true},
                    DecisionCase{"file_for_another_platform", 16, 0x010A, true, true, false,
                                 err::kNoImageFits, true},
                    DecisionCase{"newer_than_every_image", 23, 0x011E, false, true, false,
                                 err::kUpToDate, false},
                    DecisionCase{"older_image", 23, 0x011E, false, false, false, err::kOlder, true},
                    DecisionCase{"older_image_allowed", 23, 0x011E, false, false, true, 0, true},
                    DecisionCase{"same_version_without_only_outdated", 23, 0x0118, false, false,
                                 false, 0, true}),
    [](const auto& i) { return i.param.name; });

TEST_F(Update, ALoggerThatDoesNotComeBackIsNotToldRunning) {
    LoggerConfig c;
    c.appVersion = 0x011E;
    // The first identity request goes to the application, the second to the bootloader and the
    // third to the application after it was started again. Silence from the third on means that
    // its return is unconfirmed; the job keeps its reason for not writing instead of turning into
    // a link failure.
    c.faults = {FaultRule{FaultKind::silent, Exchange::identity, 3, 0}};
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kOlder}));
    EXPECT_FALSE(job.has(kind::kLeftRunning, 0x011E));
    EXPECT_EQ(logger->count(Exchange::begin), 0);
}

TEST_F(Update, ALoggerFoundInItsBootloaderIsWrittenAlsoWhenOnlyOutdated) {
    // A logger already in its bootloader has no running application whose version could be
    // compared, so this setting must not hold the update back.
    settings.onlyOutdated = true;
    LoggerConfig c = platform16();
    c.startInBootloader = true;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
}

TEST_F(Update, AnotherClassAfterTheRestartIsAFailureWhateverTheSettings) {
    settings.checkClass = false;
    LoggerConfig c;
    // The class is read again after the restart and compared even though the class check is off.
    // The unexpected class is still posted before the job fails.
    c.classAfterUpdate = 26150;
    const JobResult job = runSimJob(makeLogger(c));
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kRestart}));
    EXPECT_EQ(job.ofKind(kind::kClass).back().value, 26150);
}

TEST_F(Update, FormatTakesTheBarFrom49To99) {
    settings.formatMemory = true;
    LoggerConfig c;
    c.erasePolls = 2;
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kDone, 0}));
    EXPECT_EQ(logger->count(Exchange::erase), 1024);
    // Each of the 1024 blocks is polled twice, since erasePolls is 2: once while it is still busy
    // and once when it is done.
    EXPECT_EQ(logger->count(Exchange::poll), 2048);
    EXPECT_EQ(logger->count(Exchange::startApplication), 1);
    const auto format =
        std::find(job.posts.begin(), job.posts.end(), Notification{kind::kFormat, 0});
    ASSERT_NE(format, job.posts.end());
    // A reverse iterator made from `format` refers to the element before it, so the search walks
    // back from the format notification to the nearest progress post. Without a format the bar
    // ends at 98; here the update must fill only the first half.
    const auto before =
        std::find_if(std::make_reverse_iterator(format), job.posts.rend(),
                     [](const Notification& n) { return n.kind == kind::kProgress; });
    EXPECT_EQ(before->value, 49);
    EXPECT_EQ(job.ofKind(kind::kProgress).back().value, 99);
    const auto erases = logger->history();
    const auto first = std::find_if(erases.begin(), erases.end(),
                                    [](auto& e) { return e.exchange == Exchange::erase; });
    EXPECT_EQ(first->request[3], 0xFF);  // block 1023 first, low byte first
    EXPECT_EQ(first->request[4], 0x03);
}

TEST_F(Update, AnEraseThatNeverEndsFailsAfterTwentyPolls) {
    settings.formatMemory = true;
    LoggerConfig c;
    c.faults = {FaultRule{FaultKind::stuckErase, Exchange::erase, 3}};
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.final(), (Notification{kind::kError, err::kFormat}));
    // The first two blocks finish with one poll each, then the stuck third one uses up its limit
    // of twenty. No further block is polled after that.
    EXPECT_EQ(logger->count(Exchange::poll), 2 + 20);
    EXPECT_TRUE(memoryEqualsImage(*logger, 2)) << "the update before the format stands";
}

struct LinkFaultCase {
    const char* name;
    FaultRule fault;
    Notification final;
};

class LinkFaults : public Update, public testing::WithParamInterface<LinkFaultCase> {};

TEST_P(LinkFaults, EndTheJobWithTheirCode) {
    auto c = LoggerConfig{};
    c.faults = {GetParam().fault};
    const JobResult job = runSimJob(makeLogger(c));
    EXPECT_EQ(job.final(), GetParam().final);
}

// In a rule the third value is the occurrence at which the fault begins and the fourth the number
// of exchanges it spoils, where 0 outlasts all attempts. Five spoilt attempts exhaust an exchange
// and four do not. The step decides the code: silence at the info request is an invalid answer,
// while the same silence at the begin request is a link failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFaults,
    testing::Values(
        LinkFaultCase{"silent_logger",
                      {FaultKind::silent, Exchange::identity, 1, 0},
                      {kind::kLinkFailure, 0}},
        LinkFaultCase{"no_bootloader",
                      {FaultKind::silent, Exchange::identity, 2, 0},
                      {kind::kLinkFailure, 0}},
        LinkFaultCase{"exception_bit",
                      {FaultKind::exception, Exchange::identity},
                      {kind::kError, err::kLoggerException}},
        LinkFaultCase{"read_info_fails",
                      {FaultKind::silent, Exchange::readInfo, 1, 5},
                      {kind::kError, err::kInvalidAnswer}},
        LinkFaultCase{"read_block_fails",
                      {FaultKind::garbage, Exchange::readBlock, 1, 5},
                      {kind::kError, err::kInvalidAnswer}},
        LinkFaultCase{
            "begin_fails", {FaultKind::silent, Exchange::begin, 1, 5}, {kind::kLinkFailure, 0}},
        LinkFaultCase{"data_line_fails",
                      {FaultKind::badCheck, Exchange::data, 7, 5},
                      {kind::kLinkFailure, 0}},
        LinkFaultCase{
            "healed_after_four", {FaultKind::badCheck, Exchange::data, 7, 4}, {kind::kDone, 0}},
        LinkFaultCase{
            "hang_up", {FaultKind::hangup, Exchange::data, 3}, {kind::kError, err::kPortIo}}),
    [](const auto& i) { return i.param.name; });

TEST_F(Update, ASilentLoggerCostsAboutOneAndAHalfSecondsPerExchange) {
    LoggerConfig c;
    c.faults = {FaultRule{FaultKind::silent, Exchange::identity, 1, 0}};
    const JobResult job = runSimJob(makeLogger(c));
    // two wake-up frames with their pauses, then five 208 ms reads and four 100 ms pauses
    EXPECT_EQ(job.virtualMs, 200 + 5 * 208 + 4 * 100);
}

TEST_F(Update, CancelStopsAtTheNextAttempt) {
    cancel = true;
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger);
    EXPECT_EQ(job.posts, (std::vector<Notification>{{kind::kError, err::kCancelled}}));
    // Even the wake-up frames are missing from the history, so the flag is looked at before the
    // first byte is sent.
    EXPECT_TRUE(logger->history().empty());
}

// A cancel set just after the logger handled `at` (its `occurrence`-th time) ends the job within
// half a second of virtual time, the pause before the finish request and the restart wait
// included. The format is the exception: it finishes, so the memory is not left half erased.
struct CancelCase {
    const char* name;
    Exchange at;
    int occurrence;
    bool format;
    Notification final;
};

class Cancel : public Update, public testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, ActsWithinHalfASecondExceptDuringTheFormat) {
    const CancelCase& c = GetParam();
    settings.formatMemory = c.format;
    auto logger = makeLogger();
    // The starting value of -1 shows that the observer has not fired. The assertion after the job
    // relies on it, because without a recorded time the half-second limit would compare against
    // nothing real.
    std::atomic<int64_t> cancelledAt{-1};
    logger->setObserver([&](const sim::LoggerNote& note) {
        // A note need not carry an event, so the pointer is tested before it is used.
        if (note.event && note.event->exchange == c.at && note.event->occurrence == c.occurrence) {
            cancelledAt = note.event->timeMs;
            // runSimJob() returns only when the job is over, so the flag has to be set from inside
            // the observer, on the job that is running at that moment.
            lastJob->cancel = true;
        }
    });
    const JobResult job = runSimJob(logger);
    ASSERT_GE(cancelledAt, 0);
    EXPECT_EQ(job.final(), c.final);
    if (c.final.kind == kind::kError) {
        EXPECT_LE(job.virtualMs - cancelledAt, 500);
    }
    if (c.format) {
        EXPECT_EQ(logger->count(Exchange::erase), 1024);
    }
}

// The last two error rows cancel at the start of long waits: 500 ms follow the vector table and
// 4000 ms the finish request. Meeting the limit after the finish request is possible only if the
// wait itself notices the flag. In the format row the cancel comes at the tenth erase and all 1024
// must still follow.
INSTANTIATE_TEST_SUITE_P(
    Steps, Cancel,
    testing::Values(
        CancelCase{"Identity", Exchange::identity, 1, false, {kind::kError, err::kCancelled}},
        CancelCase{"Begin", Exchange::begin, 1, false, {kind::kError, err::kCancelled}},
        CancelCase{"DataLine", Exchange::data, 100, false, {kind::kError, err::kCancelled}},
        CancelCase{"VectorTable", Exchange::vector, 1, false, {kind::kError, err::kCancelled}},
        CancelCase{"RestartWait", Exchange::finish, 1, false, {kind::kError, err::kCancelled}},
        CancelCase{"Format", Exchange::erase, 10, true, {kind::kDone, 0}}),
    [](const auto& i) { return i.param.name; });

TEST_F(Update, AMissingPortEndsWithCode10Only) {
    const JobResult job = runSimJob(makeLogger(), &workerOf<TVantrelCommThread>, "missing");
    EXPECT_EQ(job.posts, (std::vector<Notification>{{kind::kError, err::kPortNotReady}}));
}

TEST_F(Update, TheBaseWorkerSendsTwoZeroFramesAndSucceeds) {
    auto logger = makeLogger();
    const JobResult job = runSimJob(logger, &workerOf<TCommThread>);
    EXPECT_EQ(job.posts, (std::vector<Notification>{{kind::kDone, 0}}));
    EXPECT_EQ(logger->count(Exchange::wake), 2);
    EXPECT_EQ(logger->history().size(), 2u);
}

// A job handed only the link's control has no settings and no firmware: the Vantrel worker
// sends nothing beyond the two zero frames and ends with the generic failure.
TEST_F(Update, AJobWithoutItsContextEndsWithTheGenericFailure) {
    auto logger = makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
    // This replaces the job that inProcessEnvironment() supplied, so it has to come after that
    // call and before the environment is moved into runJob().
    env.job = std::make_shared<JobControl>();
    const JobResult job = testing_support::runJob(std::move(env), clock);
    EXPECT_EQ(job.posts, (std::vector<Notification>{{kind::kError, 0}}));
    EXPECT_EQ(logger->history().size(), 2u);
}

// Between two exchanges only the procedure's fixed waits pass (the simulator answers at
// once, so no attempt is repeated), and the job ends 2000 ms after the start-application
// command.
struct Pause {
    Exchange after;
    Exchange before;
    int64_t ms;
};

TEST_F(Update, WaitsItsFixedPausesAndNoOthers) {
    // Four rows of the table below belong to the format or to the start command after it, and the
    // test requires each row to occur.
    settings.formatMemory = true;
    LoggerConfig c;
    c.erasePolls = 2;  // every block is done at its second poll, 100 ms after the first
    auto logger = makeLogger(c);
    const JobResult job = runSimJob(logger);
    ASSERT_EQ(job.final(), (Notification{kind::kDone, 0}));

    const Pause kPauses[] = {
        {Exchange::wake, Exchange::wake, 100},
        {Exchange::wake, Exchange::identity, 100},
        {Exchange::startBootloader, Exchange::identity, 1},
        {Exchange::vector, Exchange::finish, 500},
        {Exchange::finish, Exchange::identity, 4000},
        {Exchange::formatBegin, Exchange::erase, 10},
        {Exchange::poll, Exchange::poll, 100},
        {Exchange::formatEnd, Exchange::startApplication, 10},
    };
    std::vector<int> seen(std::size(kPauses), 0);
    const auto& history = logger->history();
    for (size_t i = 1; i < history.size(); ++i) {
        const Exchange after = history[i - 1].exchange;
        const Exchange before = history[i].exchange;
        // A pair of exchanges that the table does not list must take no time at all. This is what
        // makes the test fail when a new wait is added, and not just when a listed one changes.
        int64_t expected = 0;
        for (size_t row = 0; row < std::size(kPauses); ++row) {
            if (kPauses[row].after == after && kPauses[row].before == before) {
                expected = kPauses[row].ms;
                ++seen[row];
            }
        }
        EXPECT_EQ(history[i].timeMs - history[i - 1].timeMs, expected)
            << "between " << sim::exchangeName(after) << " and " << sim::exchangeName(before);
    }
    for (size_t row = 0; row < std::size(kPauses); ++row) {
        // A row that never matched would leave its pause unchecked while the test still passed,
        // for example after a change in the order of exchanges.
        EXPECT_GT(seen[row], 0) << sim::exchangeName(kPauses[row].after) << " -> "
                                << sim::exchangeName(kPauses[row].before) << " never happened";
    }
    ASSERT_EQ(history.back().exchange, Exchange::startApplication);
    EXPECT_EQ(job.virtualMs - history.back().timeMs, 2000);
}

// The read-block request for region 0 of every platform of the memory map: "BL3" sends the
// number of its 64-byte block, "BL2" its byte address; a platform without region 0 reads at 0.
struct ReadBlockCase {
    uint16_t platform;
    const char* bl3Line;
    const char* bl2Line;
};

class ReadBlock : public Update, public testing::WithParamInterface<ReadBlockCase> {};

TEST_P(ReadBlock, AsksForRegion0) {
    // The setting and the platform stay the same for both bootloaders, so a difference between the
    // two requests comes from how each generation addresses memory.
    for (const uint16_t bootloader : {uint16_t{0xC802}, uint16_t{0xC801}}) {
        LoggerConfig c;
        c.platform = GetParam().platform;
        c.bootloaderClass = bootloader;
        settings.readInfoOnly = true;
        auto logger = makeLogger(c);
        runSimJob(logger);
        std::vector<std::string> requests;
        for (const auto& e : logger->history()) {
            if (e.exchange == Exchange::readBlock)
                requests.emplace_back(e.request.begin(), e.request.end());
        }
        const char* expected = bootloader == 0xC802 ? GetParam().bl3Line : GetParam().bl2Line;
        // Comparing the whole list checks the number of requests along with the text: none or a
        // second one fails as well.
        EXPECT_EQ(requests, std::vector<std::string>{expected}) << "bootloader " << bootloader;
    }
}

// For region 0 at $1800 a \"BL3\" is sent 0x1800 / 64 = 0x0060 and a \"BL2\" 0x1800 itself, high
// byte first in both. The last two digits are the checksum: 01, 00, 60, 05 and 30 add up to 0x96,
// and 0x6A completes that to 0x100. Platform 0xFFFE is a real entry of the map, unlike the 65535
// posted for an unnamed platform.
INSTANTIATE_TEST_SUITE_P(
    Platforms, ReadBlock,
    testing::Values(ReadBlockCase{0, ":0100000530CA", ":0100000530CA"},        // no region 0
                    ReadBlockCase{1, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{2, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{3, ":0100000530CA", ":0100000530CA"},        // no region 0
                    ReadBlockCase{4, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{5, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{6, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{7, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{8, ":010064053066", ":0119000530B1"},        // $1900
                    ReadBlockCase{9, ":01004005308A", ":0110000530BA"},        // $1000
                    ReadBlockCase{10, ":01004005308A", ":0110000530BA"},       // $1000
                    ReadBlockCase{11, ":010064053066", ":0119000530B1"},       // $1900
                    ReadBlockCase{12, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{13, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{14, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{15, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{16, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{17, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{18, ":0100000530CA", ":0100000530CA"},       // no region at all
                    ReadBlockCase{19, ":0100000530CA", ":0100000530CA"},       // no region at all
                    ReadBlockCase{20, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{21, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{22, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{23, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{24, ":01006005306A", ":0118000530B2"},       // $1800
                    ReadBlockCase{0xFFFE, ":01004005308A", ":0110000530BA"}),  // $1000
    [](const auto& i) { return "platform_" + std::to_string(i.param.platform); });

// The logger's echo of the sixth data line with one hex letter in lower case, the rest intact
// (same bytes, same checksum), on its first `times` attempts.
class LowerCaseEcho : public SerialPort {
  public:
    LowerCaseEcho(PortHandle port, int times) : port_(std::move(port)), times_(times) {}
    PortCall clearError() override { return port_->clearError(); }
    PortCall purge() override { return port_->purge(); }
    PortCall write(const uint8_t* data, size_t n) override {
        // A line with 64 data bytes has 139 characters: the colon and two digits for each of 69
        // bytes (count, two of address, type, 64 of data, checksum). Other requests clear the
        // flag, so their answers are not counted.
        dataLineSent_ = n == 139;
        return port_->write(data, n);
    }
    PortCall read(uint8_t* data, size_t n) override {
        const PortCall call = port_->read(data, n);
        // Echoes 1 to 5 are those of lines 1 to 5; the attempts at line 6 follow one another.
        if (dataLineSent_ && call.moved == 139 && ++echoes_ >= 6 && echoes_ < 6 + times_) {
            uint8_t* letter =
                std::find_if(data + 9, data + 137, [](uint8_t c) { return c >= 'A' && c <= 'F'; });
            *letter = static_cast<uint8_t>(*letter - 'A' + 'a');
        }
        return call;
    }

  private:
    PortHandle port_;
    int times_;
    bool dataLineSent_ = false;
    int echoes_ = 0;
};

// An echo that differs from the line sent only in the case of a hex digit carries the same
// bytes: the line reached the logger intact and the echo was spoilt on the way back. Hex text
// on the link is upper case, so the answer is malformed and the attempt is repeated, like any
// other damaged answer; it is not reported as a programming error (kind 11, code 44).
struct EchoCase {
    const char* name;
    int times;          // attempts whose echo is spoilt
    int dataExchanges;  // data lines sent, attempts included
    Notification final;
};

class LowerCaseEchoes : public Update, public testing::WithParamInterface<EchoCase> {};

TEST_P(LowerCaseEchoes, AreDamagedAnswersNotProgrammingErrors) {
    const EchoCase e = GetParam();
    auto logger = makeLogger();
    auto clock = std::make_shared<VirtualClock>();
    WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
    // The capture copies the original function before the assignment replaces it. Calling
    // env.openPort from inside the lambda instead would make it call itself.
    env.openPort = [open = env.openPort, times = e.times](const std::string& name, uint32_t baud,
                                                          PortOpenResult* why) -> PortHandle {
        return std::make_unique<LowerCaseEcho>(open(name, baud, why), times);
    };
    const JobResult job = runJob(env, clock);
    EXPECT_EQ(job.final(), e.final);
    // This is the difference from a wrong echo with other bytes, which stops the update at once
    // with such a post and is not repeated.
    EXPECT_TRUE(job.ofKind(kind::kProgrammingError).empty());
    EXPECT_EQ(logger->count(Exchange::data), e.dataExchanges);
}

// One spoilt echo costs one repeated line, so 500 lines become 501 exchanges. When each attempt is
// spoilt, five lines pass, the sixth is sent kMaxAttempts times, and the job ends there without
// reaching a seventh.
INSTANTIATE_TEST_SUITE_P(
    Echoes, LowerCaseEchoes,
    // image 2: 500 data lines besides the vector table
    testing::Values(
        EchoCase{"once_healed_by_the_next_attempt", 1, 501, {kind::kDone, 0}},
        EchoCase{"on_every_attempt", kMaxAttempts, 5 + kMaxAttempts, {kind::kLinkFailure, 0}}),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace vantrel
