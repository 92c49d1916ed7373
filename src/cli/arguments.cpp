/*
 * Turns the command line into one Arguments value, or into an Ending when a word is refused or
 * when --help or --version is asked for. The parser writes straight into the fields its options
 * are bound to; the port file and the firmware directory then add to the same lists, and the words
 * are checked last, so ports from the file pass the same test as those of --port. Nothing is
 * printed here, as the texts travel in the Ending. The path checks at the end are separate calls
 * and rely on the list of firmware files being complete by then.
 */
#include "cli/arguments.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "cli/output_file.hpp"
#include "firmware/trusted_keys.hpp"
#include "ui/inventory.hpp"
#include "ui/options.hpp"
#include "ui/port_file.hpp"
#include "ui/texts.hpp"
#include "vantrel_version.hpp"

namespace vantrel {

namespace {

const char* kSeveralPortsHelp =
    R"(Several ports (--port more than once, or --all) are updated at once, each by its own job; the
question is asked once. The exit status is 0 when every port succeeded, the code of the failures
when they all failed alike, else 6. A failed write of the output or the report turns 0 into 5 and
leaves a failure's code as it is.)";

// Whether `value` is a whole number of at least `least` (and fits an int).
bool isWholeNumberFrom(const std::string& value, int least) {
    int number = 0;
    const char* end = value.data() + value.size();
    // The number must use up the whole text: "3x" stops at the x and leaves ptr short of end, "+3"
    // is refused at the plus, and a number too large for an int comes back as an error in ec. With
    // least = 1, "0" parses and then fails the last test.
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    return !value.empty() && ec == std::errc() && ptr == end && number >= least;
}

// A check of an option's value that names what it takes, not a numeric range. (The parser's
// checks say what is wrong, or nothing.)
CLI::Validator wholeNumberFrom(int least) {
    const std::string says = "not a whole number of " + std::to_string(least) + " or more";
    // To the parser an empty string means accepted. The lambda holds copies of least and the text
    // because it runs during the parse, after this function has returned.
    return CLI::Validator(
        [least, says](const std::string& value) {
            return isWholeNumberFrom(value, least) ? std::string() : says;
        },
        "N");
}

// The options of network ports.
void addNetworkOptions(CLI::App& app, Arguments& args) {
    app.add_option("--network-patience", args.networkPatience,
                   "After a network port's link was lost, keep reconnecting this many seconds "
                   "(growing pauses) before giving up")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // ExistingFile refuses a missing file during the parse, before any job starts; what the file
    // contains is not looked at here.
    app.add_option("--tls-ca", args.tls.caFile,
                   "A TLS port (rfc2217+tls://, socket+tls://) trusts the authorities in FILE "
                   "(PEM) instead of the system's")
        ->check(CLI::ExistingFile);
    auto* cert = app.add_option("--tls-cert", args.tls.certFile,
                                "A TLS port shows the client certificate in FILE (PEM) to a server "
                                "that demands one")
                     ->check(CLI::ExistingFile);
    auto* key = app.add_option("--tls-key", args.tls.keyFile, "The private key of --tls-cert (PEM)")
                    ->check(CLI::ExistingFile);
    // Each needs the other, so a certificate without its key, or a key without its certificate, is
    // refused during the parse.
    cert->needs(key);
    key->needs(cert);
}

// Every switch and option of the program, read into `args`.
void describeCommandLine(CLI::App& app, Arguments& args) {
    app.footer(std::string("\n") + kProgramOptionsHelp + "\n\n" + kSeveralPortsHelp + "\n\n" +
               kInventoryHelp + "\n\n" + exitCodesHelp());
    app.set_version_flag("--version", std::string("vantrel-update ") + VANTREL_VERSION);
    // One value per --port: the word after it is a program option or nothing of the port's.
    app.add_option("-p,--port", args.ports,
                   "Serial port, or rfc2217://HOST:PORT or socket://HOST:PORT for a logger behind "
                   "a serial server (default: the first USB serial port); several: at once")
        ->allow_extra_args(false)
        ->check(networkPortNameProblem, "", "port name");
    app.add_flag("--all", args.allPorts, "Update the loggers on every USB serial port at once")
        ->excludes("--port");
    app.add_flag("-y,--yes", args.yes, "Answer the confirmation question with Yes");
    app.add_option("--file", args.files,
                   "Update from this firmware file (internal mode); repeatable: each logger gets "
                   "the newest that fits it");
    app.add_option("--firmware-dir", args.firmwareDir,
                   "Also take every firmware file (*.fw) in DIR, as --file does (internal mode)");
    // One value per use, as with --port, so that a program option written after the key stays a
    // word of its own.
    app.add_option("--trusted-key", args.trustedKeys, kTrustedKeyHelp)->allow_extra_args(false);
    app.add_flag("--require-signature", args.requireSignature, requireSignatureHelp());
    app.add_flag("--info-only", args.infoOnly,
                 "Only identify the logger and select the image (internal mode)");
    app.add_option("--max-repeats", args.maxRepeats,
                   "Give up after N automatic repeats (exit 30, or 44)")
        ->check(wholeNumberFrom(0))
        ->capture_default_str();
    addNetworkOptions(app, args);
    app.add_option("--report", args.reportFile,
                   "Also write the report to this file (with a header and the result)");
    // The pointer is kept, like info and exportImage below, for the exclusions at the end: an
    // option can be excluded only once it has been added.
    auto* json = app.add_flag(
        "--json", args.json, "One JSON object per notification and report line on standard output");
    app.add_option("--trace", args.traceFile,
                   "Write every event on the serial port to this file (one port only)");
    app.add_flag("--list-ports", args.listPorts, "List the USB serial ports and exit");
    auto* info = app.add_option("--firmware-info", args.firmwareInfoFile,
                                "Print the firmware overview (with FILE's header first) and exit")
                     ->expected(0, 1);
    // Bound to an optional, so that a given image number 0 differs from the option not being used.
    auto* exportImage = app.add_option("--export-firmware", args.exportFirmware,
                                       "Write built-in image N as a firmware file to stdout");
    // Options named in excludes() and needs() are looked up at once. --report and --info-only must
    // therefore be added before this one, and this one before the options below that name it;
    // otherwise the lookup throws while the command line is still being described.
    app.add_flag("--inventory", args.inventory,
                 "List each port's logger (state, class, version, bootloader id, the image an "
                 "update would write, update available) without switching any into its "
                 "bootloader; exit 0 when every port was read")
        ->excludes("--report")
        ->excludes("--info-only");
    app.add_flag("--only-outdated", args.onlyOutdated,
                 "Update only loggers whose version is lower than the update's; the others are "
                 "left in their application (\"up to date\", exit 0)")
        ->excludes("--inventory");
    app.add_flag("--csv", args.csv,
                 "With --inventory: the inventory as CSV (the JSON objects' columns, CR LF line "
                 "ends)")
        ->needs("--inventory")
        ->excludes("--json");
    app.add_flag("--allow-older", args.allowOlder,
                 "Also write an image older than the application a logger runs (else it is left "
                 "running it, exit 48)")
        ->excludes("--inventory");
    app.add_option("--ports-from", args.portsFrom,
                   "Also take the ports from FILE: one a line, # comments, blank lines ignored; "
                   "names are taken as written (no patterns); at most 1000 ports and 1 MiB")
        ->excludes("--all");
    // The least value is 1 because 0 is the field's default and stands for every port at once.
    app.add_option("--jobs", args.jobs, "At most N ports at once (default: every port)")
        ->check(wholeNumberFrom(1));
    // The positional option: it collects the words that belong to no switch. They are judged after
    // the parse, in checkWords().
    app.add_option("options", args.programOptions, "Program options: mf:+ mf:- cc:- cp:- cf:- f:+");
    // What these print has no JSON form.
    json->excludes(app.get_option("--list-ports"))->excludes(info)->excludes(exportImage);
}

// Every word that is no switch must be a program option; a port never is one.
Status checkWords(const Arguments& args) {
    for (const auto& option : args.programOptions) {
        if (!isProgramOption(option))
            return usageError("unknown argument \"" + option + "\" (see --help)");
    }
    for (const auto& port : args.ports) {
        if (Status problem = portWordProblem(port); !problem.ok()) return problem;
    }
    return {};
}

// --ports-from: the file's ports after those of --port.
Status takePortsFromFile(Arguments& args) {
    if (args.portsFrom.empty()) return {};
    const Result<PortNames> file = readPortFileAt(args.portsFrom);
    if (!file.ok()) return file.status();
    args.ports.insert(args.ports.end(), file->begin(), file->end());
    return {};
}

// Every regular file of --firmware-dir whose name ends in .fw, in the order of their names.
Status takeFirmwareDir(Arguments& args) {
    if (args.firmwareDir.empty()) return {};
    std::error_code ec;
    std::vector<std::string> found;
    // The overloads with ec report a directory that cannot be opened or read further without
    // throwing. An error from a step ends the loop, and the files found up to then are not used.
    for (std::filesystem::directory_iterator it(args.firmwareDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The comparison is exact, so "a.FW" is passed over, and so is a file named just ".fw",
        // which has no extension by the library's rules. Subdirectories are not entered.
        if (it->path().extension() == ".fw" && it->is_regular_file(ec))
            found.push_back(it->path().string());
    }
    if (ec) return usageError("\"" + args.firmwareDir + "\": " + ec.message());
    if (found.empty())
        return usageError("\"" + args.firmwareDir + "\" holds no firmware file (*.fw)");
    // A directory is listed in no fixed order; sorting gives the same list on each run.
    std::sort(found.begin(), found.end());
    args.files.insert(args.files.end(), found.begin(), found.end());
    return {};
}

// `-p=./lg` reads as the port "=./lg" to the parser, as it does for every short option; no
// port's name begins with "=", so the writer meant "./lg".
void dropEqualsSigns(std::vector<std::string>& ports) {
    for (auto& port : ports) {
        if (port.starts_with('=')) port.erase(0, 1);
    }
}

// A file that already receives the program's output would be garbled by a second writer.
Status checkNotStandardOutput(const std::string& what, const std::string& path) {
    if (console::isStandardOutputOrError(path)) {
        return usageError("the " + what + " \"" + path +
                          "\" is where standard output or error goes: the two would garble each "
                          "other");
    }
    return {};
}

}  // namespace

bool namesJson(int argc, char** argv) {
    // Compares whole words by their characters, without regard to the parser's view: a --json
    // behind a refused word counts, and so does one meant as another option's value. The range
    // starts after the program's name, so argc must be at least 1.
    return std::any_of(argv + 1, argv + argc,
                       [](const char* arg) { return arg == std::string_view("--json"); });
}

std::variant<Arguments, Ending> readArguments(int argc, char** argv) {
    Arguments args;
    args.jsonNamed = namesJson(argc, argv);
    // Named, so that --help says "vantrel-update" however the program was started.
    CLI::App app{"Updates the firmware of a Vantrel logger through its serial bootloader.",
                 "vantrel-update"};
    // The options hold references to the fields of args, so args has to stay in place until the
    // parse is over.
    describeCommandLine(app, args);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser's own words (--help, --version, what it refused) end the program.
        std::ostringstream out, err;
        Ending ending;
        // --help and --version arrive as exceptions too, and exit() returns 0 for them. The
        // parser's various error codes all become the one usage status, and its text goes into the
        // two streams instead of to the console.
        ending.status = app.exit(e, out, err) == 0 ? exitcode::kSuccess : exitcode::kUsage;
        ending.standardOutput = out.str();
        ending.standardError = err.str();
        if (args.jsonNamed && ending.status != exitcode::kSuccess)
            ending.exitObject = exitObject(ending.status, e.what(), {});
        return ending;
    }
    // Done before the port file is read, so only --port values lose the sign; names from the file
    // stay as written.
    dropEqualsSigns(args.ports);
    // The first step that fails ends the program. Its refusal names no ports, since the list may
    // not be complete yet.
    for (const auto take : {takePortsFromFile, takeFirmwareDir}) {
        if (const Status status = take(args); !status.ok())
            return refusedEnding(status, {}, args.jsonNamed);
    }
    if (const Status status = checkWords(args); !status.ok())
        return refusedEnding(status, args.ports, args.jsonNamed);
    // FILE may be left out, so an empty firmwareInfoFile does not tell whether the option was
    // used; its count does.
    args.firmwareInfo = app.get_option("--firmware-info")->count() > 0;
    return args;
}

bool samePath(const std::string& a, const std::string& b) {
    // An option that was not given has an empty path. It matches nothing, so a missing trace never
    // clashes with the report.
    if (a.empty() || b.empty()) return false;
    std::error_code ec, ecA, ecB;
    // This finds one file behind two names, links included, but only when the file exists. For a
    // report still to be written the comparison below decides: with an existing directory logs,
    // "logs/./r.txt" and "logs/r.txt" resolve to the same path.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    // Devices are not compared by equivalent() everywhere: compare where the names lead.
    const auto whereA = std::filesystem::weakly_canonical(a, ecA);
    const auto whereB = std::filesystem::weakly_canonical(b, ecB);
    // When either path cannot be resolved, the two count as different.
    return !ecA && !ecB && whereA == whereB;
}

bool namesAFirmwareFile(const Arguments& args, const std::string& path) {
    // args.files also holds what --firmware-dir brought in, so those files are protected from
    // being overwritten as well.
    return std::any_of(args.files.begin(), args.files.end(),
                       [&](const std::string& file) { return samePath(path, file); });
}

Status checkReportPath(const Arguments& args, const std::vector<std::string>& ports) {
    // The ports are passed in because args.ports holds only names from the command line and the
    // port file, not the ports that --all stands for.
    for (const auto& port : ports) {
        if (samePath(args.reportFile, port))
            return usageError("the report cannot be written to the port \"" + port + "\"");
    }
    if (namesAFirmwareFile(args, args.reportFile))
        return usageError("the report cannot be written to the firmware file");
    // checkTracePath() does not repeat this comparison, so a run with both files depends on it
    // being made here.
    if (samePath(args.reportFile, args.traceFile))
        return usageError("the report and the trace cannot be the same file");
    return checkNotStandardOutput("report", args.reportFile);
}

Status checkTracePath(const Arguments& args, const std::vector<std::string>& ports) {
    // A trace is one job's wire, to be replayed against one simulated logger.
    if (ports.size() > 1) return usageError("--trace takes one port");
    // front() needs at least one port. The test above turns away two or more; an empty list is for
    // the caller to rule out.
    if (samePath(args.traceFile, ports.front()) || namesAFirmwareFile(args, args.traceFile))
        return usageError("the trace cannot be written to the port or the firmware file");
    return checkNotStandardOutput("trace", args.traceFile);
}

}  // namespace vantrel
