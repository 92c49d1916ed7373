// vantrel-fw: turns compiler output (Intel HEX, S-records, ELF, raw binary) into firmware
// files for the Vantrel's bootloader, and checks, shows and compares firmware files.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/trusted_keys.hpp"
#include "fwtool/detail/fault.hpp"
#include "fwtool/firmware_check.hpp"
#include "fwtool/header_options.hpp"
#include "fwtool/image.hpp"
#include "fwtool/input.hpp"
#include "fwtool/report.hpp"
#include "fwtool/signing.hpp"
#include "fwtool/standard_output.hpp"
#include "link/local_time.hpp"
#include "link/standard_streams.hpp"
#include "ui/shown_text.hpp"
#include "vantrel_version.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::fwtool;

// What goes to the terminal names files and holds their headers' dates and trusted comments:
// shown as the updater shows them, with the output's own line breaks.
constexpr LineBreaks kLines = LineBreaks::kept;

constexpr int kExitFailure = kFwFailure;
constexpr int kExitUsage = 2;
constexpr int kExitDiffTrouble = 2;  // diff: 0 same, 1 different, 2 a file cannot be read

struct BuildArgs {
    std::string input, output, classText, version, platform, print, base;
    std::string date;
    uint16_t bootloader = 3;
    uint16_t bootloaderVersion = 0;
};

struct CheckArgs {
    std::string file;
    std::string platform, print;  // by number or name, as build takes them; empty: not compared
    std::vector<std::string> trustedKeys;
    bool requireSignature = false;
};

struct DiffArgs {
    std::string first, second;
};

// Whether the program was started with standard output closed (`>&-`): it then writes to the
// null device, and a firmware file sent there would be lost without a word.
bool gStandardOutputWasClosed = false;

// What was printed must have arrived: a full disk or a closed pipe is a failure, not a success.
void flushStandardOutput() {
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        throw detail::Fault(std::string("cannot write to standard output: ") +
                            std::strerror(errno != 0 ? errno : EIO));
    }
}

// The input file in front of a check's message: `"app.hex" line 12: ...`.
void throwForInput(const std::string& path, const Status& status) {
    if (status.ok()) return;
    const std::string& what = status.message();
    const bool located =
        what.starts_with("line ") || what.starts_with("segment ") || what.starts_with("offset ");
    throw detail::Fault("\"" + path + "\"" + (located ? " " : ": ") + what);
}

// Each subcommand stops at the first failure: the answer of a function, or the value it gave.
using detail::throwIfFailed;
using detail::valueOrThrow;

// A name for the checked copy of a file that goes to standard output.
std::string temporaryPath() {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    return ((ec ? std::filesystem::path("/tmp") : dir) /
            ("vantrel-fw-" + std::to_string(::getpid()) + ".fw"))
        .string();
}

TBl3FileHeader headerFrom(const BuildArgs& args) {
    TBl3FileHeader header;
    header.orv_bl = args.bootloader;
    header.orv_bl_ver = args.bootloaderVersion;
    header.orv_platform = valueOrThrow(platformCode(args.platform));
    header.orv_print = valueOrThrow(printCode(args.print));
    header.orv_class = valueOrThrow(classCode(args.classText, header.orv_print));
    throwIfFailed(parseVersion(args.version, header));
    if (!args.date.empty()) throwIfFailed(checkFirmwareDate(args.date));
    header.orv_date = args.date.empty() ? firmwareDate(localTime(std::time(nullptr))) : args.date;
    return header;
}

int build(const BuildArgs& args) {
    const TBl3FileHeader header = headerFrom(args);
    throwIfFailed(checkHeader(header));
    const TMemoryMap map = valueOrThrow(requireMemoryMap(header.orv_platform));
    std::optional<uint64_t> base;
    if (!args.base.empty()) base = valueOrThrow(parseNumber(args.base, UINT32_MAX, "base address"));
    const InputImage input = valueOrThrow(readInput(args.input, base));
    throwForInput(args.input, checkChunksInMap(input, map, header.orv_platform));
    Result<BlockImage> cut = cutIntoBlocks(input);
    throwForInput(args.input, cut.status());
    const BlockImage blocks = std::move(cut).value();
    throwForInput(args.input, requireVectorTable(blocks));
    throwForInput(args.input, requireWholeVectorTable(input));
    const bool toStandardOutput = args.output == "-";
    if (toStandardOutput && gStandardOutputWasClosed) {
        throw detail::Fault("standard output is closed: the firmware file would be lost (-o FILE)");
    }
    if (!toStandardOutput) throwIfFailed(checkOutputPath(args.output, args.input));
    const std::string text = valueOrThrow(firmwareImageText(header, blocks));
    // What was written is read back and checked the way `check` does it, before it takes the
    // output's place.
    const std::string written =
        valueOrThrow(writeBeside(toStandardOutput ? temporaryPath() : args.output, text));
    LoadedFirmware loaded;
    try {
        loaded = valueOrThrow(loadFirmware(written));
        throwIfFailed(checkFirmware(args.output, loaded, {}));
    } catch (...) {
        std::remove(written.c_str());
        throw;
    }
    if (toStandardOutput) {
        std::remove(written.c_str());
        std::cout << text;
        flushStandardOutput();
    } else {
        throwIfFailed(replaceWith(written, args.output));
        std::cout << signingHint(args.output, header);
    }
    // With -o - the file is the output: the summary goes to standard error.
    (toStandardOutput ? std::cerr : std::cout)
        << args.output << ": " << blocks.size() << " blocks from " << input.format << " \""
        << args.input << "\"\n"
        << summaryText(loaded);
    flushStandardOutput();
    return 0;
}

int check(const CheckArgs& args) {
    const LoadedFirmware firmware = valueOrThrow(loadFirmware(args.file));
    Expected expected;
    if (!args.platform.empty()) expected.platform = valueOrThrow(platformCode(args.platform));
    if (!args.print.empty()) expected.print = valueOrThrow(printCode(args.print));
    throwIfFailed(checkFirmware(args.file, firmware, expected));
    const Result<SignaturePolicy> made =
        makeSignaturePolicy(args.trustedKeys, args.requireSignature);
    if (!made.ok()) throw detail::Fault(made.status().message());
    const SignaturePolicy& policy = *made;
    const std::string signature = valueOrThrow(checkedSignatureLine(args.file, policy)) +
                                  "  keys        " + describeTrustedKeys(policy) + "\n";
    std::cout << shownText(args.file + ": OK\n" + summaryText(firmware) + signature, kLines);
    flushStandardOutput();
    return 0;
}

int info(const std::string& file) {
    const LoadedFirmware firmware = valueOrThrow(loadFirmware(file));
    std::cout << shownText(file + "\n" + summaryText(firmware), kLines);
    flushStandardOutput();
    return 0;
}

int diff(const DiffArgs& args) {
    const Result<LoadedFirmware> a = loadFirmware(args.first);
    const Result<LoadedFirmware> b = a.ok() ? loadFirmware(args.second) : a;
    for (const Status& read : {a.status(), b.status()}) {
        if (read.ok()) continue;
        std::cerr << "vantrel-fw: " << shownText(read.message()) << "\n";
        return kExitDiffTrouble;
    }
    const Difference difference = compareFirmware(*a, *b);
    std::cout << (difference.same ? "same header and blocks\n"
                                  : shownText(difference.text, kLines));
    try {
        flushStandardOutput();
    } catch (const detail::Fault& error) {
        // 1 says "different": output that was lost is trouble, as an unreadable file is.
        std::cerr << "vantrel-fw: " << shownText(error.what()) << "\n";
        return kExitDiffTrouble;
    }
    return difference.same ? 0 : 1;
}

const char* const kExitStatusHelp = R"(Exit status:
  0    success; diff: the files are the same
  1    a failure, with its reason on standard error (build: an input refused or the file not
       written; check: the file refused; any output that could not be written); diff: the
       files differ
  2    a usage error; diff: a file could not be read, or the output could not be written)";

// A subcommand's help for the program's --help, from which the man page is made: a heading
// with the whole call, the description, then the options. CLI11's own "Usage:", "Positionals:"
// and "Options:" lines would run into the text as the man page sets them.
std::string subcommandHelp(const CLI::App& sub) {
    std::istringstream text(sub.help());
    std::string description, usage, line;
    std::getline(text, description);
    std::getline(text, usage);
    const std::string call = usage.substr(usage.find(':') + 2);
    // help2man takes a line ending in a colon for a heading when indented lines follow it.
    std::string out = "\nSubcommand " + sub.get_name() + ":\n  vantrel-fw " + call + "\n\n  " +
                      description + ".\n\n";
    while (std::getline(text, line)) {
        if (line.empty() || line == "Positionals:" || line == "Options:") continue;
        out += line + "\n";
    }
    return out;
}

void addBuild(CLI::App& app, BuildArgs& args) {
    auto* cmd = app.add_subcommand("build", kBuildHelp);
    cmd->add_option("INPUT", args.input, "Compiler output")->required();
    cmd->add_option("-o,--output", args.output,
                    "Firmware file to write: a new name or a regular file (not the input); - for "
                    "standard output")
        ->required();
    cmd->add_option("--class", args.classText, "Class, by number or name (e.g. Vantrel)")
        ->required();
    cmd->add_option("--version", args.version, "Firmware version MAJOR.MINOR, e.g. 1.24")
        ->required();
    cmd->add_option("--platform", args.platform, "Platform, by number or name")->required();
    cmd->add_option("--print", args.print, "Print (board revision), by number or name")->required();
    cmd->add_option("--bootloader", args.bootloader, "Bootloader generation")
        ->capture_default_str();
    cmd->add_option("--bootloader-version", args.bootloaderVersion,
                    "Bootloader version the image requires")
        ->capture_default_str();
    cmd->add_option("--date", args.date, "Build date text (default: now, dd.mm.yyyy hh:mm:ss)");
    cmd->add_option(
        "--base", args.base,
        "Read INPUT as a raw binary whose first byte goes to this address, e.g. 0x9000");
}

void addCheck(CLI::App& app, CheckArgs& args) {
    auto* cmd = app.add_subcommand("check", "Check a firmware file as the update reads it");
    cmd->add_option("FILE", args.file, "Firmware file")->required();
    cmd->add_option("--platform", args.platform,
                    "The platform the file must be made for, by number or name");
    cmd->add_option("--print", args.print,
                    "The print the file must be made for, by number or name");
    cmd->add_option("--trusted-key", args.trustedKeys, kTrustedKeyHelp)->allow_extra_args(false);
    cmd->add_flag("--require-signature", args.requireSignature, requireSignatureHelp());
}

}  // namespace

int main(int argc, char** argv) {
    gStandardOutputWasClosed = vantrel::fwtool::standardOutputClosed();
    vantrel::openMissingStandardStreams();
    CLI::App app{"Firmware files for the Vantrel's bootloader, from compiler output.",
                 "vantrel-fw"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vantrel-fw ") + VANTREL_VERSION);
    BuildArgs buildArgs;
    CheckArgs checkArgs;
    DiffArgs diffArgs;
    std::string infoFile;
    addBuild(app, buildArgs);
    addCheck(app, checkArgs);
    app.add_subcommand("info", "Show a firmware file's header and blocks")
        ->add_option("FILE", infoFile, "Firmware file")
        ->required();
    auto* diffCmd = app.add_subcommand("diff", "Show which header fields and blocks differ");
    diffCmd->add_option("A", diffArgs.first, "Firmware file")->required();
    diffCmd->add_option("B", diffArgs.second, "Firmware file")->required();
    // The man page is made from --help: it lists every subcommand's options too.
    app.footer([&app] {
        std::string text;
        for (const CLI::App* sub : app.get_subcommands({})) text += subcommandHelp(*sub);
        return text + "\n" + kExitStatusHelp;
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    try {
        if (app.got_subcommand("build")) return build(buildArgs);
        if (app.got_subcommand("check")) return check(checkArgs);
        if (app.got_subcommand("info")) return info(infoFile);
        return diff(diffArgs);
    } catch (const detail::Fault& error) {
        std::cerr << "vantrel-fw: " << shownText(error.what()) << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        std::cerr << "vantrel-fw: out of memory\n";
        return kExitFailure;
    } catch (const std::exception& error) {
        // Whatever fails ends with a message and the failure status, never with an abort.
        std::cerr << "vantrel-fw: " << shownText(error.what()) << "\n";
        return kExitFailure;
    }
}
