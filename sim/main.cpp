// vantrel-sim: a simulated Vantrel logger on a pseudo-terminal. Prints the terminal's path
// as its first line, then serves until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "firmware/file_replace.hpp"
#include "link/clock.hpp"
#include "link/device_protocol.hpp"
#include "link/standard_streams.hpp"
#include "sim/pty_server.hpp"
#include "sim/simulated_logger.hpp"
#include "sim/trace_replay.hpp"
#include "vantrel_version.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::sim;

// Status for a command line that cannot be used; failures while opening or serving the terminal
// return 1 from main instead.
constexpr int kExitUsage = 2;

// Set once by the signal handler and polled by PtyServer::serve and waitForStop. Nothing resets
// it, so a stop asked for before serving starts still counts.
std::atomic<bool> gStop{false};
// A handler may interrupt the thread at any point. An atomic built on a lock could then deadlock
// against the code it interrupted, so such a platform fails to compile.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Stores the flag and nothing else, because printing or freeing is not allowed in a signal
// handler. The signal also breaks a waiting poll with EINTR, after which serve tests the flag
// again.
extern "C" void onStopSignal(int) {
    gStop.store(true);
}

// Turns SIGINT and SIGTERM into a normal return from main, so that destructors run and the link of
// --link is removed. The default action would end the process without them.
void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed stderr must not end the logger
}

// What the command line asked for. An empty link, dump or replay means that the feature is off.
struct Options {
    LoggerConfig logger;
    int baud = 0;
    std::string link;
    std::string dump;
    // When set, the trace is played and no SimulatedLogger is made: only link and baud of the
    // other options then still have an effect.
    std::string replay;
    bool verbose = false;
    bool stats = false;
};

// name  identity class of the bootloader (also its default BLID)
struct BootloaderRow {
    const char* name;
    uint16_t bootloaderClass;
};
// The names are repeated in the IsMember check of --bootloader; a new row needs its name there
// too, or the parser refuses it.
constexpr BootloaderRow kBootloaders[] = {
    {"BL", protocol::kClassBL},
    {"BL2", protocol::kClassBL2},
    {"BL3", protocol::kClassBL3},
};

uint16_t bootloaderClassOf(const std::string& name) {
    for (const auto& row : kBootloaders) {
        if (name == row.name) return row.bootloaderClass;
    }
    return protocol::kClassBL3;  // unreachable: the option is checked against the table
}

// A validator that runs a parser which throws std::invalid_argument.
template <class Parse>
CLI::Validator parsedBy(Parse parse, const std::string& description) {
    // CLI11 takes an empty string from a validator as success and any other as the error text. The
    // parsed value is dropped here, so parseCommandLine parses the accepted text a second time.
    // The parser is captured by value because the validator outlives this call.
    return CLI::Validator(
        [parse](std::string& text) {
            try {
                parse(text);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        },
        description);
}

std::string faultHelp() {
    std::string text =
        "Faults (--fault KIND:EXCHANGE[:FROM[:TIMES]]): KIND at the FROM-th (default 1) "
        "to the (FROM+TIMES-1)-th occurrence of EXCHANGE, retries included; "
        "TIMES 0 = forever, default 1.\n\nFault kinds:\n";
    // A heading at the margin, then a name, two blanks or more and its meaning on each line:
    // help2man makes the man page's list of the same from it.
    constexpr size_t kNameColumn = 14;
    for (FaultKind k : allFaultKinds()) {
        const std::string name = faultName(k);
        text += "  " + name + std::string(std::max<size_t>(2, kNameColumn - name.size()), ' ') +
                faultDescription(k) + "\n";
    }
    text += "\nExchanges:\n ";
    for (Exchange e : allExchanges()) text += " " + std::string(exchangeName(e));
    text += "\n\nExample:\n  --fault silent:identity:2:3 --fault stuck-erase:erase:5\n";
    return text;
}

// Fills `options` from the command line; returns an exit code when the program should end.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app{
        "A simulated Vantrel logger (application and bootloader) on a pseudo-terminal.\n"
        "Prints the terminal's path as the first line, then serves until SIGINT/SIGTERM.",
        "vantrel-sim"};
    auto& cfg = options.logger;
    std::string appVersion = "1.16";
    std::string blVersion = "0.0";
    std::string bootloader = "BL3";
    std::string startIn = "app";
    uint16_t blid = 0;
    uint16_t classAfterUpdate = 0;
    std::string versionAfterUpdate;
    std::vector<std::string> faults;
    const auto version = parsedBy(parseVersion, "MAJOR.MINOR");

    app.add_option("--class", cfg.appClass, "class of the application")->capture_default_str();
    app.add_option("--app-version", appVersion, "version of the application")
        ->check(version)
        ->capture_default_str();
    app.add_option("--bootloader", bootloader, "bootloader generation")
        ->check(CLI::IsMember({"BL", "BL2", "BL3"}))
        ->capture_default_str();
    app.add_option("--bl-version", blVersion, "version of the bootloader")
        ->check(version)
        ->capture_default_str();
    auto* blidOption =
        app.add_option("--blid", blid, "bootloader ID (default: the bootloader's class)");
    app.add_option("--platform", cfg.platform, "platform code")->capture_default_str();
    app.add_option("--print", cfg.print, "print (board revision) code")->capture_default_str();
    app.add_option("--info", cfg.info, "info word")->capture_default_str();
    app.add_option("--update-class", cfg.updateClass, "class stored in the information block")
        ->capture_default_str();
    auto* afterOption =
        app.add_option("--class-after-update", classAfterUpdate,
                       "class the application has after an update (default: --class)");
    app.add_option("--version-after-update", versionAfterUpdate,
                   "version the application has after an update (default: that of the built-in "
                   "image written, else --app-version)")
        ->check(version);
    app.add_option("--start-in", startIn, "what runs at start")
        ->check(CLI::IsMember({"app", "bootloader"}))
        ->capture_default_str();
    app.add_option("--erase-polls", cfg.erasePolls, "an erase is done at this poll")
        ->check(CLI::Range(1, 1'000'000))
        ->capture_default_str();
    app.add_option("--restart-ms", cfg.restartMs,
                   "after finish, the application answers after this time")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--baud", options.baud, "pace every character at this rate (0: no pacing)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--fault", faults, "inject a fault, KIND:EXCHANGE[:FROM[:TIMES]] (repeatable)")
        ->check(parsedBy(parseFaultRule, "KIND:EXCHANGE[:FROM[:TIMES]]"));
    app.add_option("--random-faults", cfg.randomFaultPercent,
                   "random faults that a retry heals, on this percentage of exchanges")
        ->check(CLI::Range(0.0, 100.0));
    app.add_option("--seed", cfg.seed, "seed of the random faults")->capture_default_str();
    app.add_option("--link", options.link, "also make a symbolic link to the terminal here");
    app.add_option("--dump", options.dump,
                   "after each finish request, write the written blocks here");
    app.add_option("--replay", options.replay,
                   "play the logger's side of this wire trace (vantrel-update --trace) instead")
        ->check(CLI::ExistingFile);
    app.add_flag("-v,--verbose", options.verbose, "one line per exchange on stderr");
    app.add_flag("--stats", options.stats,
                 "at exit, print the characters received and sent on stderr");
    app.footer(faultHelp());
    app.set_version_flag("--version", std::string("vantrel-sim ") + VANTREL_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;  // one status for every usage error
    }
    cfg.appVersion = parseVersion(appVersion);
    cfg.blVersion = parseVersion(blVersion);
    cfg.bootloaderClass = bootloaderClassOf(bootloader);
    cfg.blid = *blidOption ? blid : cfg.bootloaderClass;
    if (*afterOption) cfg.classAfterUpdate = classAfterUpdate;
    if (!versionAfterUpdate.empty()) cfg.versionAfterUpdate = parseVersion(versionAfterUpdate);
    cfg.startInBootloader = startIn == "bootloader";
    if (const Status replaceable = checkReplaceable(options.dump);
        !options.dump.empty() && !replaceable.ok()) {
        std::cerr << "vantrel-sim: --dump \"" << options.dump << "\": " << replaceable.message()
                  << "\n";
        return kExitUsage;
    }
    for (const auto& fault : faults) cfg.faults.push_back(parseFaultRule(fault));
    return std::nullopt;
}

// Replaces `path` as a whole, so that a reader never sees half a dump, and only when it is a
// regular file or nothing: a device, a pipe or a link there is left as it is.
void writeDump(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    if (const Status written = replaceWhole(path, text); !written.ok())
        std::cerr << "vantrel-sim: cannot write " << path << ": " << written.message() << "\n";
}

// The symbolic link of --link: made only where nothing is, or a link to nothing (left by a
// simulator that was killed: its terminal is gone) or to the terminal just opened here. A link to a
// terminal that is there may be another simulator's. Removed when the program ends only while it is
// still the one made here.
class TerminalLink {
  public:
    TerminalLink(const std::string& path, const std::string& target)
        : path_(path), target_(target) {
        if (path_.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto status = fs::symlink_status(path_, ec);
        // A link to our own terminal is stale too: the dead simulator's number was given again.
        const bool stale = fs::is_symlink(status) && (!fs::exists(fs::status(path_, ec)) ||
                                                      fs::read_symlink(path_, ec) == target);
        if (stale) fs::remove(path_, ec);
        if (!stale && (fs::exists(status) || fs::is_symlink(status))) {
            throw std::runtime_error("--link \"" + path_ +
                                     "\": something of that name is there: remove it or name "
                                     "another path");
        }
        fs::create_symlink(target, path_, ec);
        if (ec) {
            throw std::runtime_error("--link \"" + path_ +
                                     "\": cannot make the link: " + ec.message());
        }
    }
    ~TerminalLink() {
        if (path_.empty()) return;
        std::error_code ec;
        const auto now = std::filesystem::read_symlink(path_, ec);
        if (!ec && now == target_) std::filesystem::remove(path_, ec);
    }
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

  private:
    std::string path_;
    std::string target_;
};

// Must run before serving starts, or the first exchanges go unreported. The lambda is stored in
// the logger it refers to, so the reference cannot outlive its target, while a shared_ptr would
// keep the logger alive for ever.
void observe(SimulatedLogger& logger, const Options& options) {
    if (!options.verbose && options.dump.empty()) return;
    // Printed times count from here, not from the first exchange: 1234 ms later shows as 1.234.
    const int64_t startMs = realClock()->nowMs();
    // Called on the serving thread, outside the logger's lock.
    logger.setObserver([&logger, options, startMs](const LoggerNote& note) {
        if (options.verbose) {
            const int64_t ms = realClock()->nowMs() - startMs;
            std::fprintf(stderr, "%8.3f  %s\n", static_cast<double>(ms) / 1000.0,
                         note.text.c_str());
        }
        // Rejected messages carry no event, hence the test before the access. memoryLines takes
        // the logger's lock, which receive has released by now. A finish that a hangup fault hits
        // is noted too, so it also writes a dump.
        if (!options.dump.empty() && note.event && note.event->exchange == Exchange::finish) {
            writeDump(options.dump, logger.memoryLines());
        }
    });
}

// Keeps the process, and with it the link of --link, in place after a hang-up until a signal
// arrives.
void waitForStop() {
    while (!gStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Serves the replay of a trace until stopped; says on stderr how far the program followed it.
int replayTrace(const Options& options) {
    std::ifstream file(options.replay);
    // The trace is read before the terminal is opened: an exception here ends the program before a
    // path is printed.
    auto replay = std::make_shared<TraceReplay>(replayStepsOf(file));
    PtyServer server(replay, options.baud);
    // Declared after the server, so it is destroyed first and the link goes before the server
    // does.
    TerminalLink link(options.link, server.slavePath());
    // The link exists by now, so a reader of this line may use either path. endl flushes, as a
    // program waiting on a pipe would otherwise not get it.
    std::cout << server.slavePath() << std::endl;
    server.serve(gStop);
    if (replay->hungUp()) waitForStop();
    // Goes to stderr because stdout carries the path alone.
    std::cerr << "vantrel-sim: replayed " << replay->played() << " of " << replay->steps()
              << " exchanges\n";
    if (!replay->divergence().empty()) {
        std::cerr << "vantrel-sim: the program left the trace at " << replay->divergence() << "\n";
    }
    // Leaving the trace or stopping early does not change the status; the messages above are the
    // only sign.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is opened: a new descriptor takes the lowest free number, which is 0,
    // 1 or 2 if a standard stream is closed.
    vantrel::openMissingStandardStreams();
    Options options;
    if (const auto exitCode = parseCommandLine(argc, argv, options)) return *exitCode;
    // Placed before the terminal and its link are made, so that a signal cannot leave the link
    // behind.
    installSignalHandlers();
    if (!options.replay.empty()) {
        try {
            return replayTrace(options);
        } catch (const std::exception& e) {
            std::cerr << "vantrel-sim: " << options.replay << ": " << e.what() << "\n";
            return 1;
        }
    }

    // Shared with the server, and still held here for hungUp after serve has returned.
    auto logger = std::make_shared<SimulatedLogger>(options.logger);
    observe(*logger, options);
    try {
        PtyServer server(logger, options.baud);
        TerminalLink link(options.link, server.slavePath());
        std::cout << server.slavePath() << std::endl;
        server.serve(gStop);
        // Printed before the wait below, so the counts appear as soon as the link hangs up; an
        // exception from serve skips them.
        if (options.stats) {
            std::cerr << "vantrel-sim: characters received " << server.charactersReceived()
                      << ", sent " << server.charactersSent() << "\n";
        }
        if (logger->hungUp()) {
            std::cerr << "vantrel-sim: the link hung up\n";
            waitForStop();
        }
    } catch (const std::exception& e) {
        std::cerr << "vantrel-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
