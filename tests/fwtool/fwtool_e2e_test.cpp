// vantrel-fw on inputs made by real tools (ld, objcopy, srec_cat): each converts, passes
// `check`, and updates vantrel-sim to a memory equal to the input; bad inputs are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "ui/options.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_support::lines;
using testing_support::Process;
using testing_support::readFile;

// The program's parts, placed as a firmware engineer's linker would place them for platform
// 23: code at the start of region 5 (ending inside a block), the vector table, and data that
// the start-up code copies to RAM, loaded in region 6 (starting inside a block).
struct Part {
    // Name relative to the fixture's scratch directory, where SetUp writes size bytes. The address
    // is where those bytes must end up in the logger's flash.
    const char* file;
    size_t size;
    uint64_t address;
};
// 1443 bytes are 22 whole blocks of 64 and 35 more, so the code ends at 0x95A2 and the last 29
// bytes of block 0x0256 (0x9580-0x95BF) have to be filled by the converter.
constexpr Part kCode{"a.bin", 1443, 0x9000};
// Exactly one block: 0xF7C0 / 64 = 0x03DF, the last block of region 5.
constexpr Part kVectors{"v.bin", 64, 0xF7C0};
// Begins 16 bytes into block 0x0400 and ends at 0x1040F, so it touches 17 blocks, with erased
// bytes at both ends. The address lies above 64K and needs more than the 16 address bits of a
// plain Intel HEX record.
constexpr Part kData{"b.bin", 1024, 0x10010};
constexpr Part kRegion5{"r5.bin", 0xF800 - 0x9000, 0x9000};  // all of region 5
const std::vector<Part> kThreeParts{kCode, kVectors, kData};

// The data part runs at 0x200000 but loads at 0x10010. A converter that took the run address of
// the segment instead of the load address would place it wrongly. The discard rule keeps
// everything except the three named sections out of the image.
constexpr const char* kLinkerScript = R"(SECTIONS {
  .text 0x9000 : { a.o(.data) }
  .vectors 0xF7C0 : { v.o(.data) }
  .data 0x200000 : AT(0x10010) { b.o(.data) }
  /DISCARD/ : { *(*) }
}
)";

struct Result {
    int status;
    std::string out, err;
};

// Runs a program to its end and returns its exit status with both output streams. The logs go
// below the current directory, so SetUp must have created "logs" and changed to the scratch
// directory first.
Result run(const std::vector<std::string>& argv, const std::string& name = "run") {
    Process process(argv, fs::current_path() / "logs", name);
    const int status = process.wait();
    return {status, process.out(), process.err()};
}

// ASSERT needs a function returning void, and it leaves just this function: the caller goes on
// after a failed tool, with the failure already recorded.
void runTool(const std::vector<std::string>& argv) {
    const Result r = run(argv, "tool");
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before
// the next program opens it. Binary mode keeps bytes and line ends as given.
void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Each line, the last one too, gets a newline; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The inputs, made in the current directory, always into the file "in".
void objcopyBinary(const Part& part, const char* format) {
    // A raw binary starts at address 0 for objcopy, so shifting its addresses by part.address
    // places it there: 0x9000 is passed as 36864.
    runTool({OBJCOPY_BIN, "-I", "binary", "-O", format, "--change-addresses",
             std::to_string(part.address), part.file, "in"});
}

void linkElf(const std::string& output) {
    // Each binary is first wrapped in an object file, whose .data section holds its bytes. The
    // object names must match those in kLinkerScript.
    for (const char* part : {"a", "v", "b"}) {
        runTool({LD_BIN, "-r", "-b", "binary", std::string(part) + ".bin", "-o",
                 std::string(part) + ".o"});
    }
    write("fw.ld", kLinkerScript);
    runTool({LD_BIN, "-T", "fw.ld", "a.o", "v.o", "b.o", "-o", output});
}

// Joins the three parts in one srec_cat call. Each -offset applies to the file named before it,
// and the output options must follow "-o in" to apply to the output; without options srec_cat
// writes Motorola S-records.
void srecCat(const std::vector<std::string>& outputOptions) {
    std::vector<std::string> argv{SREC_CAT_BIN};
    for (const Part& part : kThreeParts) {
        argv.insert(argv.end(), {part.file, "-binary", "-offset", std::to_string(part.address)});
    }
    argv.insert(argv.end(), {"-o", "in"});
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    runTool(argv);
}

// Gives each test a scratch directory holding the part files, and makes it the working directory,
// so that tools and programs can use plain names. The working directory belongs to the whole
// process, so two of these tests cannot run at once in one process.
class FwTool : public testing::Test {
  protected:
    test::TempDir scratch;
    // Initialised from scratch, so it must stay declared after it.
    fs::path dir = scratch.root();
    fs::path home;
    std::unique_ptr<Process> sim;

    void SetUp() override {
        fs::create_directories(dir / "config" / "Brennet");
        fs::create_directories(dir / "logs");
        home = fs::current_path();
        fs::current_path(dir);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. One
        // generator feeds the parts in turn, which makes their contents differ, and data put at
        // the wrong place shows up.
        std::mt19937 random(17);
        for (const Part& part : {kCode, kVectors, kData, kRegion5}) {
            std::string bytes(part.size, '\0');
            for (char& b : bytes) b = static_cast<char>(random());
            write(part.file, bytes);
        }
    }
    void TearDown() override {
        // The simulator's link, dump and logs lie in the scratch directory, so its Process goes
        // first. The working directory must be left before the fixture's members are destroyed: if
        // it vanished while current, the next SetUp could not read its own current path.
        sim.reset();
        fs::current_path(home);
    }

    // Converts "in" with a fixed set of header options; extra options go at the end. The status is
    // returned unchecked, because the refusal tests expect a failure.
    Result build(const std::vector<std::string>& extra = {}, const std::string& output = "app.fw") {
        std::vector<std::string> argv{VANTREL_FW_BIN, "build",   "in",        "-o",   output,
                                      "--class",      "Vantrel", "--version", "1.30", "--platform",
                                      "F5335",        "--print", "49"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run(argv, "build");
    }

    // An update from app.fw in internal mode; the logger's memory afterwards.
    std::string updateSimulatedLogger() {
        // The port is a path in the scratch directory that the simulator creates, so its
        // appearance shows that the simulator is ready to be addressed.
        const std::string port = (dir / "logger").string();
        sim = std::make_unique<Process>(
            std::vector<std::string>{VANTREL_SIM_BIN, "--link", port, "--dump", "memory.hex"},
            dir / "logs", "sim");
        // Waits at most 500 x 10 ms = 5 s. If the link does not appear, the update below runs all
        // the same and its failure is reported with its output.
        for (int i = 0; i < 500 && !fs::exists(port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Points the update program at a configuration inside the scratch directory, so the user's
        // own settings are neither read nor changed. The child inherits the variable, so it must
        // be set before the update starts.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        write("config/Brennet/Orv.conf", "intern=" + std::to_string(internalModeCode()) + "\n");
        const Result update =
            run({VANTREL_UPDATE_BIN, "--port", port, "--yes", "--file", "app.fw"}, "update");
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The dump is
        // returned even after a failed update.
        EXPECT_EQ(update.status, 0) << update.out << update.err;
        return readFile("memory.hex");
    }
};

// The logger's memory from its dump: one 64-byte record per written block.
std::map<uint64_t, uint8_t> memoryOf(const std::string& dump) {
    std::map<uint64_t, uint8_t> memory;
    for (const std::string& line : lines(dump)) {
        // A full record has 1 colon, 2 count, 4 address, 2 type, 128 data and 2 checksum
        // characters, 139 in all.
        if (line.size() != 139) continue;  // the end record
        // The address field holds a block number, not a byte address: 0240 means 0x240 * 64 =
        // 0x9000. Data byte i has its two digits at position 9 + 2 * i.
        const uint64_t block = std::stoul(line.substr(3, 4), nullptr, 16);
        for (uint64_t i = 0; i < 64; ++i) {
            memory[block * 64 + i] =
                static_cast<uint8_t>(std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16));
        }
    }
    return memory;
}

// The input bytes at their addresses, and 0xFF (erased) elsewhere in the blocks they touch.
std::map<uint64_t, uint8_t> expectedMemory(const std::vector<Part>& parts) {
    std::map<uint64_t, uint8_t> memory;
    for (const Part& part : parts) {
        // Rounds the start down and the end up to whole blocks. For kData, 0x10010 becomes 0x10000
        // and the end 0x10410 becomes 0x10440, which leaves 16 erased bytes before the data and 48
        // after it.
        const uint64_t first = part.address / 64 * 64;
        const uint64_t end = (part.address + part.size + 63) / 64 * 64;
        for (uint64_t a = first; a < end; ++a) memory.try_emplace(a, 0xFF);
    }
    // A second pass, after all blocks are filled, so that input bytes replace the 0xFF and no
    // later fill can cover them.
    for (const Part& part : parts) {
        const std::string bytes = readFile(part.file);
        for (size_t i = 0; i < bytes.size(); ++i) {
            memory[part.address + i] = static_cast<uint8_t>(bytes[i]);
        }
    }
    return memory;
}

// One input that must convert. make runs inside the test, after SetUp, because it needs the part
// files in the working directory; parts lists what the logger must hold afterwards.
struct GoodInput {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> buildOptions;
    std::vector<Part> parts;
};

class Converts : public FwTool, public testing::WithParamInterface<GoodInput> {};

TEST_P(Converts, ToAFileThatChecksAndUpdatesTheLoggerToTheInput) {
    const GoodInput& input = GetParam();
    input.make();
    const Result built = build(input.buildOptions);
    // ASSERT stops here on failure, because the check and the update both read the app.fw built
    // above.
    ASSERT_EQ(built.status, 0) << built.err;
    const Result checked =
        run({VANTREL_FW_BIN, "check", "app.fw", "--platform", "23", "--print", "49"});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("app.fw: OK"), std::string::npos) << checked.out;
    // The maps must agree in their addresses as well as their bytes, so a block written needlessly
    // fails the test just as a missing one does.
    EXPECT_EQ(memoryOf(updateSimulatedLogger()), expectedMemory(input.parts));
}

// The raw binary carries no address and needs --base. The Intel HEX made from the ELF must carry
// load addresses, so its data part is expected at 0x10010. 255 is the largest count one byte can
// give and no multiple of the 64-byte block, so records and blocks do not line up. The names
// become part of the test names and must be unique, of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    RealTools, Converts,
    testing::Values(
        GoodInput{
            "ObjcopyIntelHexOfABinary", [] { objcopyBinary(kRegion5, "ihex"); }, {}, {kRegion5}},
        GoodInput{
            "ObjcopySRecordsOfABinary", [] { objcopyBinary(kRegion5, "srec"); }, {}, {kRegion5}},
        GoodInput{"RawBinary",
                  [] { fs::copy_file(kRegion5.file, "in"); },
                  {"--base", "0x9000"},
                  {kRegion5}},
        GoodInput{"LinkedElf", [] { linkElf("in"); }, {}, kThreeParts},
        GoodInput{"ObjcopyIntelHexOfTheElf",
                  [] {
                      // Linked under another name, because objcopy then writes the file "in" that
                      // build reads.
                      linkElf("fw.elf");
                      runTool({OBJCOPY_BIN, "-O", "ihex", "fw.elf", "in"});
                  },
                  {},
                  kThreeParts},
        GoodInput{"SrecCatSRecords", [] { srecCat({}); }, {}, kThreeParts},
        GoodInput{"SrecCatIntelHexOf255ByteRecords",
                  [] {
                      srecCat({"-intel", "-obs", "255"});
                  },
                  {},
                  kThreeParts}),
    [](const auto& info) { return std::string(info.param.name); });

// -o writes a new file or replaces a regular one, never an input, a link, a FIFO or a device;
// "-" is standard output.
TEST_F(FwTool, WritesOnlyOntoANewNameOrARegularFile) {
    objcopyBinary(kRegion5, "ihex");
    const std::string input = readFile("in");
    write("target.txt", "kept\n");
    // Writing through the link would change target.txt, so its content is compared after the loop.
    fs::create_symlink("target.txt", "link.fw");
    // Nothing reads this FIFO, so an ordinary open for writing would block; the refusal has to
    // come before it.
    ASSERT_EQ(mkfifo("fifo.fw", 0600), 0);
    write("old.fw", "old\n");
    // One date for every build, so that the files written compare equal.
    const std::vector<std::string> date{"--date", "16.12.2026 12:00:00"};
    struct Case {
        const char* output;
        int status;
        const char* error;
    };
    for (const Case& c : {Case{"in", 1, "\"in\" is the input"},
                          Case{"link.fw", 1, "\"link.fw\" is not a regular file"},
                          Case{"fifo.fw", 1, "\"fifo.fw\" is not a regular file"},
                          Case{"old.fw", 0, ""}, Case{"new.fw", 0, ""}}) {
        const Result built = build(date, c.output);
        EXPECT_EQ(built.status, c.status) << c.output << ": " << built.err;
        // An empty error text is found in any output, so the two successful cases pass here on
        // their status alone.
        EXPECT_NE(built.err.find(c.error), std::string::npos) << built.err;
    }
    EXPECT_EQ(readFile("in"), input);
    EXPECT_EQ(readFile("target.txt"), "kept\n");
    EXPECT_TRUE(fs::is_symlink("link.fw"));
    EXPECT_TRUE(fs::is_fifo("fifo.fw"));
    // old.fw had content and new.fw did not exist; equal results show that the old content was
    // replaced entirely.
    EXPECT_EQ(readFile("old.fw"), readFile("new.fw"));

    const Result piped = build(date, "-");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Standard output must carry the firmware bytes and nothing else, so the summary is expected
    // on standard error.
    EXPECT_EQ(piped.out, readFile("new.fw"));
    EXPECT_NE(piped.err.find("blocks from"), std::string::npos) << "the summary beside the file";
    EXPECT_FALSE(fs::exists("-"));
}

// Output that does not arrive is a failure with its reason, never a success; `check` names
// the platform and print as `build` does.
TEST_F(FwTool, FailsWhenItsOutputIsLostAndChecksByName) {
    objcopyBinary(kRegion5, "ihex");
    // Leaves the app.fw that the check, info and diff cases read; "in" stays for the build case.
    ASSERT_EQ(build().status, 0);
    struct Case {
        const char* shell;  // run by sh with $0 the program
        int status;
        const char* error;
    };
    // Writing to /dev/full fails with "No space left on device", and >&- starts the program with
    // standard output closed. A lost output gives status 2 for diff and 1 for the other
    // subcommands.
    for (const Case& c : {
             Case{"\"$0\" check app.fw >/dev/full", 1,
                  "vantrel-fw: cannot write to standard output: No space left on device"},
             Case{"\"$0\" info app.fw >/dev/full", 1,
                  "vantrel-fw: cannot write to standard output: No space left on device"},
             Case{"\"$0\" diff app.fw app.fw >/dev/full", 2,
                  "vantrel-fw: cannot write to standard output: No space left on device"},
             Case{"\"$0\" build in -o - --class Vantrel --version 1.30 --platform F5335 "
                  "--print 49 >&-",
                  1, "vantrel-fw: standard output is closed"},
             Case{"\"$0\" check app.fw --platform F5335 --print 49", 0, ""},
             Case{"\"$0\" check app.fw --platform F5 --print 49", 1,
                  "vantrel-fw: no platform is called \"F5\""},
         }) {
        // The first argument after the sh -c text becomes $0, so the program's path needs no
        // quoting of its own inside the command.
        const Result r = run({"/bin/sh", "-c", c.shell, VANTREL_FW_BIN});
        EXPECT_EQ(r.status, c.status) << c.shell << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.shell << "\n" << r.err;
    }
}

// The man page is made from --help by help2man: each subcommand and the exit status must come
// out as headings of their own, not as text run into the paragraph before.
TEST_F(FwTool, ManPageHasASectionPerSubcommandAndTheExitStatus) {
#ifndef HELP2MAN_BIN
    GTEST_SKIP() << "help2man is not installed";
#else
    const Result page = run({HELP2MAN_BIN, "--no-info", VANTREL_FW_BIN});
    ASSERT_EQ(page.status, 0) << page.err;
    for (const char* heading : {"build", "check", "info", "diff"}) {
        // .SS is the man macro for a subheading. Below, .TP followed by 0 shows that the first
        // exit status begins a list entry of its own.
        EXPECT_NE(page.out.find(".SS \"Subcommand " + std::string(heading) + ":\"\n"),
                  std::string::npos)
            << heading;
    }
    EXPECT_NE(page.out.find(".SS \"Exit status:\"\n.TP\n0\n"), std::string::npos) << page.out;
#endif
}

struct BadInput {
    const char* name;
    std::function<void()> make;
    const char* error;
    // Empty by default, so that cases without special options can leave it out.
    std::vector<std::string> options = {};  // for `build`, beside the header's
};

// Lists the names directly in the working directory, without descending. The logs that run writes
// thus do not count, since they go into "logs". A set makes the listing independent of directory
// order.
std::set<fs::path> filesHere() {
    return {fs::directory_iterator("."), fs::directory_iterator()};
}

class Refuses : public FwTool, public testing::WithParamInterface<BadInput> {};

TEST_P(Refuses, WithItsReasonAndWritesNothing) {
    GetParam().make();
    // Taken after make, so the input and its intermediate files belong to the state before; a new
    // app.fw or a leftover temporary file makes the sets differ.
    const std::set<fs::path> before = filesHere();
    const Result built = build(GetParam().options);
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find(GetParam().error), std::string::npos) << built.err;
    EXPECT_EQ(filesHere(), before);
}

// objcopy's Intel HEX of the code part, changed by `edit`.
std::function<void()> editedIntelHex(std::function<void(std::vector<std::string>&)> edit) {
    // The file is made when the returned function is called, not here: the cases are set up before
    // the scratch directory exists. edit is captured by value to live that long.
    return [edit] {
        objcopyBinary(kCode, "ihex");
        std::vector<std::string> text = lines(readFile("in"));
        edit(text);
        write("in", joined(text));
    };
}

INSTANTIATE_TEST_SUITE_P(
    RealTools, Refuses,
    testing::Values(
        BadInput{"DataOutsideEveryRegion",
                 [] {
                     // 0xF800 is the first address after region 5, so the first record is already
                     // outside.
                     objcopyBinary({"v.bin", 64, 0xF800}, "ihex");
                 },
                 "\"in\" line 1: data at 0xF800 lies outside the memory regions of platform 23"},
        BadInput{"OverlappingRecords",
                 editedIntelHex([](auto& l) { l.insert(l.begin() + 3, l[1]); }),
                 "overlapping data at 0x9010: line 2 and line 4"},
        BadInput{"BadChecksum", editedIntelHex([](auto& l) { l[2].back() ^= 1; }),
                 "\"in\" line 3: checksum wrong"},
        BadInput{"UnknownRecordType",
                 editedIntelHex([](auto& l) { l.insert(l.begin() + 1, ":00000006FA"); }),
                 "\"in\" line 2: unknown record type 0x06"},
        BadInput{"CutInsideALine", editedIntelHex([](auto& l) { l.resize(5), l[4].resize(20); }),
                 "\"in\" line 5: the record has 20 characters, 43 for its 16 data bytes"},
        BadInput{"CutAtALineEnd", editedIntelHex([](auto& l) { l.resize(5); }),
                 "no end-of-file record (:00000001FF): the file is truncated"},
        BadInput{"MissingVectorTable", [] { objcopyBinary(kCode, "ihex"); },
                 "no data for the vector table, block 0x03DF (0xF7C0-0xF7FF)"},
        BadInput{"VectorTableInPart",
                 [] {
                     objcopyBinary(kCode, "ihex");
                     std::vector<std::string> text = lines(readFile("in"));
                     // 4 of the table's 64 bytes, at 0xF7C0, before the end record.
                     text.insert(text.end() - 1, ":04F7C000000102033F");
                     write("in", joined(text));
                 },
                 "the vector table, block 0x03DF (0xF7C0-0xF7FF), is given in 4 of its 64 "
                 "bytes"},
        BadInput{"BaseWithAnElf",
                 [] { linkElf("in"); },
                 "\"in\" is an ELF file, which places its data itself: --base is for a raw "
                 "binary",
                 {"--base", "0x9000"}},
        BadInput{"EmptyHex", [] { write("in", ""); }, "\"in\": the file is empty"},
        BadInput{"HexWithAByteOrderMark",
                 [] {
                     objcopyBinary(kCode, "ihex");
                     write("in", "\xEF\xBB\xBF" + readFile("in"));
                 },
                 "\"in\": the file begins with a UTF-8 byte order mark"},
        BadInput{"ElfWithoutLoadableSegment",
                 [] {
                     // A relocatable object (-r) has sections but no program headers, so it holds
                     // data and yet nothing to load.
                     runTool({LD_BIN, "-r", "-b", "binary", "a.bin", "-o", "in"});
                 },
                 "\"in\": no loadable segment holds data"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
