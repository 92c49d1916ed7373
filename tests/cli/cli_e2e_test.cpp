// The real vantrel-update against vantrel-sim on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using testing_support::occurrences;
using testing_support::Process;
using testing_support::readFile;
using testing_support::recordLines;

// Gives the text after the last newline once all trailing newlines are dropped: "a\nb\n\n" gives
// "b", a text without a newline comes back whole and an empty one stays empty. A carriage return
// is not cut, so it would count as part of the line.
std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const size_t nl = trimmed.rfind('\n');
    return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

// One simulated logger on its own pseudo-terminal, each exchange logged.
struct Sim {
    // `link` is the name under which the simulator offers its pseudo-terminal and `dump` the file
    // it keeps the logger's memory in; startSim passes both as options, and the tests then use
    // them as the port and as the proof of what was written.
    std::filesystem::path link, dump;
    std::unique_ptr<Process> process;
    // With -v the simulator logs the exchanges on its standard error, so an empty string here
    // means that nothing reached the logger. The log grows over the simulator's whole life; a test
    // with several runs has to compare counts before and after.
    std::string exchanges() const { return process->err(); }
};

// Base of the suites here: a temporary directory, the simulators started in it, and helpers that
// run the real program and look at its exit code, its two output streams and the simulated memory.
// A simulator is addressed by its index in `sims`, which is the order of the startSim calls.
class CommandLine : public testing::Test {
  protected:
    // Declared before `sims`, so that it is destroyed after them: the links, the dumps and the
    // files of the processes lie in this directory.
    test::TempDir dir;
    std::vector<Sim> sims;

    void SetUp() override {
        // The programs started later inherit this variable. It points at the test's own directory,
        // which holds no settings until internalMode() writes some, so internal options are
        // refused by default. It must be set before the first process starts.
        setenv("XDG_CONFIG_HOME", dir.root().c_str(), 1);  // normal mode, whatever the user has
    }
    void TearDown() override { sims.clear(); }
    // at() throws for a simulator that was not started, so a wrong index or a failed startSim ends
    // the test instead of reading past the vector.
    std::string port(size_t i = 0) const { return sims.at(i).link.string(); }
    std::string path(const std::string& name) const { return dir.path(name); }

    // Writes the settings file below the directory that SetUp gave as XDG_CONFIG_HOME. Call it
    // before update() or run(), because a program already started may have read its settings.
    void internalMode() {
        std::filesystem::create_directories(dir / "Brennet");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any program is started.
        std::ofstream(dir / "Brennet" / "Orv.conf") << "intern=" << VANTREL_INTERNAL_CODE << "\n";
    }

    // Starts a simulator and returns once its port can be opened. `name` must differ between the
    // simulators of one test, since the link, the dump and the process name are all made from it.
    // A failed ASSERT leaves only this function, not the test; the simulator is then missing from
    // `sims`, and port() throws for its index.
    void startSim(std::vector<std::string> options = {}, const std::string& name = "logger") {
        Sim sim{dir / name, dir / (name + ".hex"), nullptr};
        std::vector<std::string> argv = {VANTREL_SIM_BIN,   "-v",     "--link",
                                         sim.link.string(), "--dump", sim.dump.string()};
        // The test's options come after the fixture's own, which they extend with faults, versions
        // or a platform.
        argv.insert(argv.end(), options.begin(), options.end());
        sim.process = std::make_unique<Process>(argv, dir.root(), "sim-" + name);
        ASSERT_TRUE(sim.process->started());
        // Waits up to 500 times 10 ms, five seconds, for the link. exists() follows a symbolic
        // link, so it turns true only when the terminal behind the link is there too.
        for (int i = 0; i < 500 && !std::filesystem::exists(sim.link); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(sim.link)) << sim.process->err();
        // Added only after the link was seen, so each entry of `sims` had a port that could be
        // used. The local `sim` is empty from here on.
        sims.push_back(std::move(sim));
    }
    // Starts the program without waiting, for tests that send signals or watch its output. `typed`
    // decides about the terminal: nullopt gives the program none, so its question cannot be
    // answered; a string gives it one and types the text; an empty string gives a terminal on
    // which nothing is typed.
    std::unique_ptr<Process> update(std::vector<std::string> args,
                                    const std::string& name = "update",
                                    const std::optional<std::string>& typed = std::nullopt) {
        std::vector<std::string> argv = {VANTREL_UPDATE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir.root(), name, typed);
    }
    // Runs the program to its end and returns its exit code. The output is read after wait(), when
    // it is complete; `out` and `err` may be null, and otherwise are overwritten, so that a test
    // can use the same two strings for several runs.
    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        auto p = update(std::move(args));
        const int status = p->wait();
        if (out) *out = p->out();
        if (err) *err = p->err();
        return status;
    }
    // Gets a built-in image by running the program's own export, so that no copy of the firmware
    // is kept with the tests. The check is an EXPECT because an ASSERT cannot stand in a function
    // that returns a value; after a failed export the caller gets whatever was printed.
    std::string image(int n) {
        auto exporter = update({"--export-firmware", std::to_string(n)}, "export");
        EXPECT_EQ(exporter->wait(), 0);
        return exporter->out();
    }
    ::testing::AssertionResult memoryHolds(size_t sim, int imageNumber) {
        // Compares the record lines of the simulator's dump with those of a fresh export, not the
        // raw files. Meant for after the update has ended; during one the dump could still be
        // incomplete. The result is an AssertionResult, so that a failure names the port and the
        // image instead of just "false".
        if (recordLines(readFile(sims.at(sim).dump)) == recordLines(image(imageNumber)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << port(sim) << " does not hold image " << imageNumber;
    }
};

// The plain successful run, checked in all the places it leaves a trace: standard output, standard
// error, the report file and the logger's memory. Messages are compared to the letter, so a
// changed wording has to be changed here as well.
TEST_F(CommandLine, UpdatesTheLoggerAndWritesAReport) {
    startSim();
    std::string out, err;
    ASSERT_EQ(run({"--port", port(), "--yes", "--report", path("report.txt")}, &out, &err), 0)
        << out << err;
    EXPECT_NE(out.find("-> Start at serial port \"" + port() + "\""), std::string::npos);
    EXPECT_NE(out.find("-> Update Vantrel V1.24 succesfully completed.\n"), std::string::npos);
    // Compared as a whole, not searched: a progress bar or a second message on standard error
    // would fail it.
    EXPECT_EQ(err, "Update Vantrel V1.24 succesfully completed.\n")
        << "no progress bar without a terminal";
    const std::string report = readFile(path("report.txt"));
    // The port's path goes into the pattern as it is. Its dots match themselves among other
    // characters, but a temporary directory whose name holds characters such as "+" or "(" would
    // change the pattern's meaning.
    EXPECT_TRUE(std::regex_search(
        report, std::regex("^vantrel-update \\S+ report\nDate: \\d{4}-\\d\\d-\\d\\dT"
                           "\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\nPort: " +
                           port() + "\nFirmware: built-in images\n")))
        << report;
    // The search is for all of standard output as one piece, so the report must hold the same
    // lines in the same order with nothing in between.
    EXPECT_NE(report.find(out), std::string::npos) << "every report line, as on standard output";
    EXPECT_TRUE(report.ends_with(
        "Result: Update Vantrel V1.24 succesfully completed. (exit 0)\nExit status: 0\n"));
    EXPECT_TRUE(memoryHolds(0, 2));
}

// What the logger may have been sent when the run ended.
enum class Sent { nothing, noFirmware, anything };

// One run and how it has to end. The rows are filled in by position, so a new field belongs in the
// same place in each of them.
struct Ending {
    // Becomes part of the test's name: letters and digits only, and no two rows alike.
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> args;  // "{port}" and "{dir}" are replaced
    // Passed on to update(): {} means no terminal at all, which is a different case from an answer
    // of no, and ends with 2 instead of 3.
    std::optional<std::string> typed;
    bool internal;
    int exit;
    std::string lastErrorLine;  // "{port}" and "{dir}" are replaced
    // The upper limit of what may be in the simulator's log; `anything` checks nothing about it.
    Sent sent;
};

// Joins the fixture with the table of endings, so that each row gets its own directory and
// simulator.
class Endings : public CommandLine, public testing::WithParamInterface<Ending> {
  protected:
    // Puts the real port and directory into a text of the table, which is built before either
    // exists. Needs a started simulator even for a text without "{port}", because the list of
    // pairs calls port() first.
    std::string fill(std::string text) const {
        for (const auto& [key, value] :
             {std::pair{"{port}", port()}, std::pair{"{dir}", dir.root().string()}}) {
            // Searches from the beginning after each replacement until the key is gone, so a key
            // may occur several times. A value that contained its own key would keep this loop
            // running for ever.
            for (size_t pos; (pos = text.find(key)) != std::string::npos;)
                text.replace(pos, strlen(key), value);
        }
        return text;
    }
};

// Runs one row of the table. The settings come first, since the program reads them in its own run,
// then the simulator, since fill() needs its port.
TEST_P(Endings, ExitWithTheirCodeAndSayWhy) {
    const Ending& e = GetParam();
    if (e.internal) internalMode();
    startSim(e.simOptions);
    // A firmware file with a broken record at line 12 (the fourth record after eight header lines).
    std::string bad = image(2);
    const size_t line12 = [&] {
        size_t pos = 0;
        for (int i = 1; i < 12; ++i) pos = bad.find('\n', pos) + 1;
        return pos;
    }();
    // Position 20 lies in the data: a record has ":" and eight digits for length, address and type
    // at 0 to 8, then its data from 9 on. The digit becomes "1" if it was "0" and "0" otherwise,
    // so it does change, and a change in one digit cannot leave the sum of the bytes the same
    // modulo 256.
    bad[line12 + 20] = bad[line12 + 20] == '0' ? '1' : '0';
    // Written for every row, whether or not it names bad.fw, and closed at the end of the
    // statement, before the program starts.
    std::ofstream(dir / "bad.fw", std::ios::binary) << bad;

    std::vector<std::string> args;
    for (const auto& a : e.args) args.push_back(fill(a));
    auto job = update(args, "update", e.typed);
    // The wait comes before the output and the simulator's log are looked at, so the checks below
    // see the finished run.
    EXPECT_EQ(job->wait(), e.exit) << job->out() << job->err();
    // (A typed answer is echoed by the terminal, not on standard error: the question's line ends
    // there.)
    EXPECT_TRUE(lastLine(job->err()).ends_with(fill(e.lastErrorLine))) << job->err();
    const std::string exchanges = sims[0].exchanges();
    // Stronger than "no firmware": not even the question for the logger's identity may have been
    // sent.
    if (e.sent == Sent::nothing) {
        EXPECT_EQ(exchanges, "");
    }
    // The logger may have been asked who it is or sent to its bootloader, but no writing may have
    // begun. The space in front of "begin" keeps "format-begin #" out of the count.
    if (e.sent == Sent::noFirmware) {
        EXPECT_EQ(occurrences(exchanges, " begin #"), 0u);
        EXPECT_EQ(occurrences(exchanges, " data #"), 0u);
    }
    // A "Repeat ..." line only where a repeat follows.
    const size_t jobs = occurrences(job->out(), "Start at");
    // A run that ended before its first start has no line to count, and jobs - 1 would wrap around
    // to the largest size_t. Otherwise the first start is no repeat: with one repeat there are two
    // "Start at" lines and one "Repeat" line.
    if (jobs > 0) {
        EXPECT_EQ(occurrences(job->out(), "Repeat update because communication error!"), jobs - 1);
    }
}

// The "1 repeat" in this text belongs to the "--max-repeats 1" of the row that uses it; another
// limit there needs another text here.
const std::string kGaveUpSilent =
    "Gave up after 1 repeat: the logger does not answer! Check the cable, that the logger is "
    "switched on, and the port.";
// The last line for a logger that was sent to its bootloader but got no firmware. Two rows share
// it with different exit codes, 47 and 70: the code tells why the run ended, this line how the
// logger was left.
const std::string kInBootloader =
    "The logger waits in its bootloader: an update, or switching it off and on, brings it back.";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Endings,
    testing::Values(
        Ending{"Success",
               {},
               {"-p", "{port}", "-y"},
               {},
               false,
               0,
               "Update Vantrel V1.24 succesfully completed.",
               Sent::anything},
        Ending{"OtherClassAfterRestart",
               {"--class-after-update", "26150"},
               {"-p", "{port}", "-y"},
               {},
               false,
               45,
               "Update was not successfull!",
               Sent::anything},
        Ending{"MissingPort",
               {},
               {"-p", "{dir}/missing", "-y"},
               {},
               false,
               10,
               "vantrel-update: {dir}/missing: not found: No such file or directory",
               Sent::nothing},
        Ending{"NotASerialPort",
               {},
               {"-p", "/dev/null", "-y"},
               {},
               false,
               10,
               "vantrel-update: /dev/null: not a serial port: Inappropriate ioctl for device",
               Sent::nothing},
        Ending{"BareNameIsLookedUpInDev",
               {},
               {"-p", "vantrel-no-such-port", "-y"},
               {},
               false,
               10,
               "vantrel-update: vantrel-no-such-port: not found: No such file or directory "
               "(looked for /dev/vantrel-no-such-port)",
               Sent::nothing},
        Ending{"BareServerNameGetsTheNetworkForms",
               {},
               {"-p", "127.0.0.1:43007", "-y"},
               {},
               false,
               10,
               "vantrel-update: 127.0.0.1:43007: not found: No such file or directory (looked for "
               "/dev/127.0.0.1:43007; did you mean socket://127.0.0.1:43007 or "
               "rfc2217://127.0.0.1:43007?)",
               Sent::nothing},
        Ending{"PseudoTerminalMultiplexer",
               {},
               {"-p", "/dev/ptmx", "-y"},
               {},
               false,
               10,
               "vantrel-update: /dev/ptmx: not a serial port: Inappropriate ioctl for device",
               Sent::nothing},
        Ending{"ReportInAMissingDirectory",
               {},
               {"-p", "{port}", "-y", "--report", "{dir}/none/report.txt"},
               {},
               false,
               5,
               "vantrel-update: cannot write the report \"{dir}/none/report.txt\": No such file or "
               "directory",
               Sent::nothing},
        Ending{"SilentLogger",
               {"--fault", "silent:identity:1:0"},
               {"-p", "{port}", "-y", "--max-repeats", "1"},
               {},
               false,
               30,
               kGaveUpSilent,
               Sent::noFirmware},
        Ending{"StaysInItsApplication",
               {"--fault", "stay-in-app:start-bootloader:1:0"},
               {"-p", "{port}", "-y"},
               {},
               false,
               40,
               "The logger still answered as its application after the request to start its "
               "bootloader: it runs its old firmware. Try again; if it happens again, switch the "
               "logger off and on first.",
               Sent::noFirmware},
        Ending{"NoMatchingFirmware",
               {"--print", "18"},
               {"-p", "{port}", "-y"},
               {},
               false,
               47,
               kInBootloader,
               Sent::noFirmware},
        Ending{"InfoOnly",
               {},
               {"-p", "{port}", "--info-only"},
               {},
               true,
               70,
               kInBootloader,
               Sent::noFirmware},
        Ending{"StopsAnsweringWhileWriting",
               {"--fault", "silent:data:5:0"},
               {"-p", "{port}", "-y", "--max-repeats", "1"},
               {},
               false,
               30,
               "The logger waits in its bootloader with its firmware incomplete: only an update "
               "brings it back.",
               Sent::anything},
        Ending{"Declined",
               {},
               {"-p", "{port}"},
               "n\n",
               false,
               3,
               "Nothing was changed.",
               Sent::nothing},
        Ending{"EndOfInput",
               {},
               {"-p", "{port}"},
               "\x04",
               false,
               3,
               "Nothing was changed.",
               Sent::nothing},
        Ending{"NoTerminalNoYes",
               {},
               {"-p", "{port}"},
               {},
               false,
               2,
               "vantrel-update: not confirmed: answer the question on a terminal or pass --yes",
               Sent::nothing},
        Ending{"BrokenFirmwareLine",
               {},
               {"-p", "{port}", "--file", "{dir}/bad.fw"},
               {},
               true,
               4,
               "\"{dir}/bad.fw\" line 12: the update cannot decode this line: checksum wrong",
               Sent::nothing},
        // Every short option reads "-p=x" as "=x"; no port begins with "=".
        Ending{"ShortPortOptionWithEqualsSign",
               {},
               {"-p=/dev/null", "-y"},
               {},
               false,
               10,
               "vantrel-update: /dev/null: not a serial port: Inappropriate ioctl for device",
               Sent::nothing},
        Ending{"ReportOnThePort",
               {},
               {"-p", "{port}", "-y", "--report", "{port}"},
               {},
               false,
               2,
               "vantrel-update: the report cannot be written to the port \"{port}\"",
               Sent::nothing},
        Ending{"ReportOnTheFirmwareFile",
               {},
               {"-p", "{port}", "--file", "{dir}/bad.fw", "--report", "{dir}/bad.fw"},
               {},
               true,
               4,
               "\"{dir}/bad.fw\" line 12: the update cannot decode this line: checksum wrong",
               Sent::nothing}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// Ctrl-C while the question is open counts as a no: the same code 3 and last line as a typed "n",
// and nothing sent to the logger.
TEST_F(CommandLine, CtrlCAtTheQuestionChangesNothing) {
    startSim();
    // The empty string gives the program a terminal without typing anything, so that it stays at
    // its question.
    auto job = update({"--port", port()}, "update", std::string());
    // Waits up to five seconds for the question itself. A signal sent earlier could arrive before
    // the program asks, and the test would look at another situation.
    for (int i = 0; i < 500 && job->err().find("[y/N]") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(job->err().find("[y/N]"), std::string::npos) << job->err();
    job->signal(SIGINT);
    EXPECT_EQ(job->wait(), 3);
    EXPECT_EQ(lastLine(job->err()), "Nothing was changed.");
    EXPECT_EQ(sims[0].exchanges(), "");
}

// A signal that has to cancel a running job; `name` becomes part of the test's name.
struct SignalCase {
    const char* name;
    int signal;
};

class Signals : public CommandLine, public testing::WithParamInterface<SignalCase> {};

// Each of the signals must end the job in an orderly way: code 20, a message about the state of
// the logger, and a port that the next run can open.
TEST_P(Signals, CancelTheJobAndCloseThePort) {
    startSim();
    auto job = update({"--port", port(), "--yes"});
    // By 3 % firmware lines have been written, which the expected last line depends on: a signal
    // before the first of them would leave the logger with its firmware complete.
    ASSERT_TRUE(job->waitForOutput("Progress 3%")) << job->out() << job->err();
    job->signal(GetParam().signal);
    EXPECT_EQ(job->wait(), 20);
    EXPECT_NE(job->out().find("-> Process cancelled!\n"), std::string::npos);
    EXPECT_EQ(lastLine(job->err()),
              "The logger waits in its bootloader with its firmware incomplete: only an update "
              "brings it back.");
    // The port is free again: the next run finds the logger in its bootloader and updates it.
    EXPECT_EQ(run({"--port", port(), "--yes"}), 0);
    // The second run began with a half-written memory, so the full comparison shows that nothing
    // of the cut-off run is left.
    EXPECT_TRUE(memoryHolds(0, 2));
}

// A second Ctrl-C ends the program without waiting for its worker, but not without its ending:
// the message with where the logger was left, the report's result, the JSON exit object, and no
// lock file left on the port.
TEST_F(CommandLine, ASecondCtrlCEndsAtOnceWithItsEnding) {
    // The logger never answers its first data line: the worker waits for an answer.
    startSim({"--fault", "silent:data:1:0"});
    const std::string report = path("report.txt");
    auto job = update({"--port", port(), "--yes", "--json", "--report", report});
    // The signal must not come before the worker waits for the answer that the simulator
    // withholds; this notification is the sign that the job has got to the data lines.
    ASSERT_TRUE(job->waitForOutput(R"("kind":26)")) << job->out() << job->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the line is on its way
    job->signal(SIGINT);
    // A signal that arrives while the same one is still pending is not queued but merged with it.
    // Without the pause the program might see a single Ctrl-C and end with 20, as after one
    // signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // two signals, not one
    job->signal(SIGINT);
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT, here returned together
    // with the program's own messages.
    EXPECT_EQ(job->wait(), 130);
    EXPECT_NE(job->err().find("Interrupted.\nThe logger waits in its bootloader with its firmware "
                              "incomplete: only an update brings it back."),
              std::string::npos)
        << job->err();
    // "." does not match a newline, so the type and the code must stand in the same JSON line.
    EXPECT_TRUE(std::regex_search(job->out(), std::regex(R"(\{"type":"exit",.*"exit":130)")))
        << lastLine(job->out());
    const std::string written = readFile(report);
    EXPECT_NE(written.find("Result: Interrupted. "), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with("Exit status: 130\n")) << written;
    namespace fs = std::filesystem;
    // The lock file is named after the device, not the link: for a link to /dev/pts/7 it is
    // "LCK..7". canonical() needs the link to exist, which it does while the simulator in `sims`
    // is running.
    const fs::path lock =
        fs::path("/var/lock") / ("LCK.." + fs::canonical(port()).filename().string());
    EXPECT_FALSE(fs::exists(lock)) << lock;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Signals,
                         testing::Values(SignalCase{"CtrlC", SIGINT}, SignalCase{"Term", SIGTERM},
                                         SignalCase{"Hangup", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// The listing commands tell a full disk as an update does: exit 5 with the reason.
TEST_F(CommandLine, AListingThatCannotBeWrittenEndsWithTheOutputStatus) {
    // Neither command needs a logger, so no simulator is started; the two cases show that each
    // listing checks its own output.
    for (const auto& args : {std::vector<std::string>{"--export-firmware", "2"},
                             std::vector<std::string>{"--firmware-info"}}) {
        // The shell is there for the redirection: "$0" is the program and "$@" its arguments. exec
        // puts the program in the shell's place, so the status is the program's own. Each write
        // that reaches /dev/full fails with "No space left on device".
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                         VANTREL_UPDATE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        Process listing(argv, dir.root(), "listing");
        EXPECT_EQ(listing.wait(), 5) << args[0];
        EXPECT_EQ(lastLine(listing.err()),
                  "vantrel-update: cannot write to standard output: No space left on device")
            << args[0];
    }
}

// Losing standard output must not stop an update that is already writing, but it must show in the
// exit code. Three runs: a full device, a closed pipe, and a failed update whose own code comes
// first.
TEST_F(CommandLine, OutputThatCannotBeWrittenEndsNonZeroAfterTheUpdate) {
    startSim();
    auto full = std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                 VANTREL_UPDATE_BIN, "-p", port(), "-y"},
        dir.root(), "full");
    EXPECT_EQ(full->wait(), 5);
    EXPECT_EQ(lastLine(full->err()),
              "vantrel-update: cannot write to standard output: No space left on device");
    EXPECT_TRUE(memoryHolds(0, 2)) << "the update itself went on";
    // head ends after one byte, and later writes go to a closed pipe. pipefail makes the pipeline
    // return the program's 5 instead of head's 0. If SIGPIPE killed the program, the status would
    // be 141, that is 128 + 13.
    auto pipe = std::make_unique<Process>(
        std::vector<std::string>{"/bin/bash", "-c",
                                 "set -o pipefail; \"$0\" \"$@\" | head -c 1 >/dev/null",
                                 VANTREL_UPDATE_BIN, "-p", port(), "-y"},
        dir.root(), "pipe");
    EXPECT_EQ(pipe->wait(), 5) << "a closed pipe does not kill the program";
    EXPECT_EQ(lastLine(pipe->err()),
              "vantrel-update: cannot write to standard output: Broken pipe");
    // A failed update keeps its own code; the failed write is named all the same.
    startSim({"--fault", "silent:identity:1:0"}, "silent");
    // Uses the second simulator, port(1), which does not answer; with no repeats allowed the
    // update gives up after its first try.
    auto failed = std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                 VANTREL_UPDATE_BIN, "-p", port(1), "-y", "--max-repeats", "0"},
        dir.root(), "failed");
    // 30, not 5: the reason the update failed matters more than the lost output. The message about
    // the output is therefore searched anywhere on standard error, not expected as its last line.
    EXPECT_EQ(failed->wait(), 30);
    EXPECT_NE(failed->err().find("vantrel-update: cannot write to standard output"),
              std::string::npos)
        << failed->err();
}

// Reads the JSON output as another program would: line by line, each line one object with a type
// and a time that includes the zone, the last one with the totals.
TEST_F(CommandLine, JsonIsValidUtf8WithTimeZonesAndEndsWithTheExitStatus) {
    startSim();
    // A file name may hold bytes that are no UTF-8, JSON may not. The link gives the simulator's
    // port such a name: 0xFF must come out as the character U+00FF, two bytes in UTF-8, and the
    // raw byte must not appear.
    const std::string oddPort = path("logger-\xff");
    std::filesystem::create_symlink(port(), oddPort);
    std::string out;
    ASSERT_EQ(run({"--port", oddPort, "--yes", "--json"}, &out), 0);
    EXPECT_EQ(out.find('\xff'), std::string::npos);
    EXPECT_NE(out.find("\"port\":\"" + path("logger-\u00ff") + "\""), std::string::npos)
        << "a byte that is no UTF-8 is read as the character of its number";
    std::istringstream lines(out);
    const std::regex object(
        R"re(\{"type":"(report|notification|result|exit)","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d".*\})re");
    int notifications = 0;
    for (std::string line; std::getline(lines, line);) {
        // regex_match has to cover the whole line, so text before or after the object fails it;
        // the four types are the only ones allowed.
        EXPECT_TRUE(std::regex_match(line, object)) << line;
        if (line.find("\"type\":\"notification\"") != std::string::npos) ++notifications;
    }
    EXPECT_GT(notifications, 100);
    EXPECT_NE(
        out.find(
            "\"kind\":0,\"value\":0,\"text\":\"Update Vantrel V1.24 succesfully completed.\"}"),
        std::string::npos);
    EXPECT_NE(out.find(R"("type":"result")"), std::string::npos);
    // The result says what was done as data: written, the versions the logger answered before
    // and after its restart (the simulator's 1.16, then the image's 1.24), the image.
    EXPECT_TRUE(std::regex_search(
        out,
        std::regex(R"("exit":0,"text":"Update Vantrel V1.24 succesfully completed.","reason":"",)"
                   R"("written":true,"version_before":"1.16","version_after":"1.24",)"
                   R"("image":\{"source":"built-in","version":"1.24","file":null,"sha256":null\},)"
                   R"("duration_s":\d+\.\d+\})")))
        << "the result carries the port's reason and what was done";
    // The exit object sums up all ports. For this single updated logger the totals are 1 written
    // and 0 for the other three, and "$" makes sure that they close the object.
    EXPECT_TRUE(std::regex_search(
        lastLine(out),
        std::regex(
            R"("port":"[^"]+","exit":0,"text":"Update Vantrel V1.24 succesfully completed\.",)"
            R"("written":1,"up_to_date":0,"left_alone":0,"failed":0\}$)")))
        << lastLine(out);
}

// A logger that gets nothing written is left running its application, and an older image goes
// on only when asked; the logger then answers the version it was written.
TEST_F(CommandLine, WritesOnlyWhatShouldBeWrittenAndLeavesTheRestRunning) {
    // Index 0 is the platform 16 logger, which already has the newest version for its platform;
    // index 1 runs a version newer than any built-in image.
    startSim({"--platform", "16", "--print", "18", "--app-version", "1.16"}, "p16");
    startSim({"--app-version", "1.30"}, "p23");
    // Cuts the first result object out of the output, up to the end of its line. Without one it
    // gives an empty string, in which the searches below find nothing, so the checks fail with a
    // readable text. The later runs have one port each, so the first result is the only one
    // wanted.
    const auto result = [](const std::string& out) {
        const size_t at = out.find(R"("type":"result")");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    std::string out, err;
    // 1.16 counts as up to date although image 2 has 1.24, because that image is for another
    // platform. The version after the run is therefore the same as before.
    EXPECT_EQ(run({"-y", "--json", "--only-outdated", "-p", port(0)}, &out, &err), 0) << err;
    EXPECT_NE(result(out).find(R"("text":"The logger is up to date for platform 16 (1.16): it was )"
                               R"(left running its application, nothing was written.")"),
              std::string::npos)
        << result(out);
    EXPECT_NE(result(out).find(R"("written":false,"version_before":"1.16","version_after":"1.16")"),
              std::string::npos)
        << result(out);
    // The logger had to go to its bootloader, as its platform is not known otherwise, so it must
    // be sent back to its application. The next check leaves out the "#" and the space, and so
    // rules out the begin of a format too.
    EXPECT_NE(sims[0].exchanges().find("start-application"), std::string::npos);
    EXPECT_EQ(sims[0].exchanges().find("begin"), std::string::npos);

    // Without --allow-older the 1.30 is kept. The run ends with 48, yet the totals count the port
    // as left alone and not as failed.
    EXPECT_EQ(run({"-y", "--json", "-p", port(1)}, &out, &err), 48) << err;
    EXPECT_NE(result(out).find(R"("text":"1.24 is older than the 1.30 it runs: left running )"
                               R"((--allow-older writes it).")"),
              std::string::npos)
        << result(out);
    EXPECT_NE(result(out).find(R"("written":false)"), std::string::npos);
    EXPECT_TRUE(std::regex_search(lastLine(out), std::regex(R"("left_alone":1,"failed":0\}$)")))
        << lastLine(out);

    // The same logger again: the refused run changed nothing, so the version before is still 1.30.
    EXPECT_EQ(run({"-y", "--json", "--allow-older", "-p", port(1)}, &out, &err), 0) << err;
    EXPECT_NE(result(out).find(R"("written":true,"version_before":"1.30","version_after":"1.24")"),
              std::string::npos)
        << result(out);
    EXPECT_TRUE(memoryHolds(1, 2));
    // Asks the logger itself after the update, in a new run: it must now answer 1.24, for which no
    // newer image exists.
    EXPECT_EQ(run({"--inventory", "-p", port(1)}, &out, &err), 0) << err;
    EXPECT_TRUE(
        std::regex_search(out, std::regex("application +Vantrel \\(26151\\) +1\\.24 .* no\\b")))
        << "the logger answers the version it was written: " << out;
}

// A line of two platforms takes a file for each: every logger chooses its own.
TEST_F(CommandLine, SeveralFilesEachLoggerItsOwn) {
    // Firmware files of one's own are accepted in internal mode only.
    internalMode();
    startSim({"--platform", "16", "--print", "18", "--app-version", "1.10"}, "p16");
    startSim({"--app-version", "1.10"}, "p23");
    std::filesystem::create_directory(path("release"));
    // The files are exports of the built-in images, so that memoryHolds() can compare the memories
    // by image number afterwards.
    std::ofstream(path("release/p16.fw"), std::ios::binary) << image(1);
    std::ofstream(path("release/p23.fw"), std::ios::binary) << image(2);
    std::string out, err;
    EXPECT_EQ(run({"-y", "--file", path("release/p16.fw"), "--file", path("release/p23.fw"), "-p",
                   port(0), "-p", port(1)},
                  &out, &err),
              0)
        << err;
    // Crossed files would show here: logger 0 must hold image 1 and logger 1 image 2, although
    // both jobs were given both files.
    EXPECT_TRUE(memoryHolds(0, 1));
    EXPECT_TRUE(memoryHolds(1, 2));
    // Written once, each is up to date with the files of the folder.
    EXPECT_EQ(run({"-y", "--json", "--only-outdated", "--firmware-dir", path("release"), "-p",
                   port(0), "-p", port(1)},
                  &out, &err),
              0)
        << err;
    // Up to date is judged for each logger by the file of its own platform: 1.16 is enough for
    // platform 16 while the folder also holds 1.24.
    EXPECT_TRUE(std::regex_search(lastLine(out), std::regex(R"("written":0,"up_to_date":2,)")))
        << lastLine(out);
    EXPECT_NE(out.find("up to date for platform 16 (1.16)"), std::string::npos) << out;
    // A folder that does not exist is a mistake in the arguments, with exit code 2, and not a
    // firmware file that cannot be read, which gives 4.
    EXPECT_EQ(run({"-y", "--firmware-dir", path("nowhere"), "-p", port(0)}, &out, &err), 2);
}

// No simulator is needed, as the port must not exist. The reason is a field of its own, so that a
// script need not take it out of the message.
TEST_F(CommandLine, JsonResultOfAPortThatIsNotThereSaysWhy) {
    std::string out;
    EXPECT_EQ(run({"--port", path("missing"), "--yes", "--json"}, &out), 10);
    EXPECT_NE(out.find(R"(,"reason":"not found: No such file or directory","written":false,)"),
              std::string::npos)
        << out;
}

// The order the synopsis shows: a program option after the port is an option, never a port.
TEST_F(CommandLine, ProgramOptionsAfterThePortAreOptions) {
    startSim();
    // The program option stands last after both ways to write the port, and once before everything
    // else; each order must format the memory.
    const std::vector<std::vector<std::string>> orders = {
        {"-y", "-p", port(), "mf:+"},
        {"-y", "--port=" + port(), "mf:+"},
        {"mf:+", "--port", port(), "-y"},
    };
    for (const auto& args : orders) {
        std::string out, err;
        // The three runs share one simulator and its log goes on growing, so each run is measured
        // by the one "format-begin" it adds.
        const size_t formatsBefore = occurrences(sims[0].exchanges(), "format-begin #");
        EXPECT_EQ(run(args, &out, &err), 0) << args[2] << "\n" << err;
        EXPECT_EQ(occurrences(sims[0].exchanges(), "format-begin #"), formatsBefore + 1)
            << "the memory is formatted: " << args[2];
    }
    std::string err;
    // "-p" takes the next word as its value, here a program option. That is refused as a usage
    // error with 2; without the check it would be looked up as a port and end with 10.
    EXPECT_EQ(run({"-y", "-p", "mf:+"}, nullptr, &err), 2);
    EXPECT_NE(err.find("\"mf:+\" is a program option, not a port"), std::string::npos) << err;
}

// With a standard stream closed, the next file opened would take its descriptor: the report
// (or a port) would receive the messages meant for standard error.
TEST_F(CommandLine, ClosedStandardStreamsReceiveNothingOfOurs) {
    startSim();
    // "2>&-" and "<&-" close standard error and standard input. open() returns the lowest free
    // descriptor, so without precautions the first files opened would become 0 and 2.
    auto job = std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&- <&-", VANTREL_UPDATE_BIN,
                                 "-p", port(), "-y", "--report", path("report.txt")},
        dir.root(), "closed");
    EXPECT_EQ(job->wait(), 0);
    const std::string report = readFile(path("report.txt"));
    // The newline in front makes the difference: the message as standard error gets it stands
    // alone on its line, while the report's own lines with this text begin with "-> " or "Result:
    // ".
    EXPECT_EQ(report.find("\nUpdate Vantrel V1.24 succesfully completed.\n"), std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("Exit status: 0\n")) << report;
}

TEST_F(CommandLine, ATraceThatCannotBeWrittenEndsWithExitFive) {
    startSim();
    std::string err;
    // /dev/full can be opened, but writing to it fails, so this is about a trace that goes wrong
    // during the run and not about one that cannot be created.
    EXPECT_EQ(run({"-p", port(), "-y", "--trace", "/dev/full"}, nullptr, &err), 5);
    EXPECT_EQ(lastLine(err),
              "vantrel-update: cannot write the trace \"/dev/full\": No space left on device");
}

// Four loggers at once: one board takes image 1, two take image 2, one has a lasting fault.
class SeveralPorts : public CommandLine {
  protected:
    // The base's SetUp must come first, as it sets the environment the simulators and programs
    // inherit. The order of the starts gives the indexes used below: 0 takes image 1, 1 and 2 take
    // image 2, and 3 answers with a bad check.
    void SetUp() override {
        CommandLine::SetUp();
        startSim({"--platform", "16", "--print", "18"}, "image1");
        startSim({}, "image2a");
        startSim({"--app-version", "1.20"}, "image2b");
        startSim({"--fault", "bad-check:read-info:1:0"}, "faulty");
    }
    // One "-p" and name for each simulator started so far, in the order of their indexes.
    std::vector<std::string> allPorts() const {
        std::vector<std::string> args;
        for (size_t i = 0; i < sims.size(); ++i) args.insert(args.end(), {"-p", port(i)});
        return args;
    }
};

// Four jobs in one run: a fault at one port must neither stop the others nor hide behind their
// success.
TEST_F(SeveralPorts, EachGetsItsOwnJobAndTheFaultyOneItsOwnEnding) {
    std::vector<std::string> args = allPorts();
    args.insert(args.end(), {"-y", "--report", path("report.txt")});
    auto job = update(args);
    EXPECT_EQ(job->wait(), 46) << "the code of the only failure";
    const std::string out = job->out(), err = job->err();
    EXPECT_TRUE(memoryHolds(0, 1));
    EXPECT_TRUE(memoryHolds(1, 2));
    EXPECT_TRUE(memoryHolds(2, 2));
    EXPECT_NE(err.find(port(3) + ": Aborted because the logger transmitted an invalid answer!\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(port(0) + ": Update Vantrel V1.16 succesfully completed.\n"),
              std::string::npos)
        << err;
    std::istringstream lines(out);
    // With several ports each line of standard output must begin with its port, or the mixed lines
    // could not be told apart. rfind(text, 0) == 0 asks whether the line starts with the text.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.rfind(port(0) + ": ", 0) == 0 || line.rfind(port(1) + ": ", 0) == 0 ||
                    line.rfind(port(2) + ": ", 0) == 0 || line.rfind(port(3) + ": ", 0) == 0)
            << line;
    }
    // The summary: one row per port with class, versions before and after, result and code.
    EXPECT_TRUE(std::regex_search(
        err,
        std::regex(
            port(0) +
            " +Vantrel +1\\.16 +1\\.16 +Update Vantrel V1\\.16 succesfully completed\\. +0 ")));
    // This logger ran 1.20 and has 1.24 afterwards. The row checked before it shows 1.16 twice:
    // without --only-outdated the version already there is written again.
    EXPECT_TRUE(std::regex_search(
        err,
        std::regex(
            port(2) +
            " +Vantrel +1\\.20 +1\\.24 +Update Vantrel V1\\.24 succesfully completed\\. +0 ")));
    // The failed job has no version after it, hence the "-", and the note on how the logger was
    // left stands in the table in full.
    EXPECT_TRUE(
        std::regex_search(err, std::regex(port(3) + " +Vantrel +1\\.16 +- +Aborted because the "
                                                    "logger transmitted an invalid answer! The "
                                                    "logger waits in its bootloader: .* +46 ")))
        << "the whole note in the table";
    const std::string report = readFile(path("report.txt"));
    EXPECT_NE(report.find(port(3) + ": "), std::string::npos);
    EXPECT_TRUE(report.ends_with("Exit status: 46\n")) << report;
}

TEST_F(SeveralPorts, CtrlCCancelsEveryJob) {
    startSim({}, "image2c");  // four healthy loggers: 0, 1, 2 and this one
    // Leaves out index 3: its fault would end that job by itself with another code, and the run
    // could then not be expected to end with 20.
    const std::vector<size_t> used = {0, 1, 2, 4};
    std::vector<std::string> args = {"-y"};
    for (size_t i : used) args.insert(args.end(), {"-p", port(i)});
    auto job = update(args);
    // The line may come from any of the four jobs; the others can be further behind when the
    // signal arrives.
    ASSERT_TRUE(job->waitForOutput("Progress 5%")) << job->out() << job->err();
    job->signal(SIGINT);
    EXPECT_EQ(job->wait(), 20);
    const std::string err = job->err();
    // One Ctrl-C goes to the whole program, so each of the four jobs has to report that it was
    // cancelled.
    for (size_t i : used) {
        EXPECT_NE(err.find(port(i) + ": Process cancelled!"), std::string::npos) << err;
    }
    // Every port was closed: the loggers can be updated again at once.
    args.clear();
    // The same four ports again. If one were still held by the first run, or its logger could not
    // be brought back, the run would not end with 0.
    for (size_t i : used) args.insert(args.end(), {"-p", port(i)});
    args.push_back("-y");
    EXPECT_EQ(run(args), 0);
    EXPECT_TRUE(memoryHolds(4, 2));
}

// Arguments that must be refused, and a part of the message that says why. Unlike the table of
// endings nothing is replaced in the arguments.
struct UsageCase {
    std::vector<std::string> args;
    const char* errorPart;
};

class Usage : public CommandLine, public testing::WithParamInterface<UsageCase> {};

// No simulator is started: the arguments have to be refused before any port matters.
TEST_P(Usage, IsRefusedWithExitTwo) {
    std::string err;
    EXPECT_EQ(run(GetParam().args, nullptr, &err), 2);
    EXPECT_NE(err.find(GetParam().errorPart), std::string::npos) << err;
}

// /dev/null exists but is no serial port, so opening it would end the run with 10; the 2 expected
// here shows that the arguments are checked first. The rows about internal options count on SetUp,
// which leaves the program in normal mode. "/dev/../dev/null" and "MF:-" show that the same port
// and the same option are recognised when written differently.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    testing::Values(
        UsageCase{{"--file", "x.fw", "--yes"}, "only available in internal mode"},
        UsageCase{{"--info-only", "--yes"}, "only available in internal mode"},
        UsageCase{{"--bogus"}, "bogus"}, UsageCase{{"xx:+"}, "unknown argument"},
        UsageCase{{"-p", "/dev/ttyS0", "-p", "/dev/ttyS0"}, "named twice"},
        UsageCase{{"-p", "/dev/null", "-p", "/dev/../dev/null", "-y"},
                  "the port \"/dev/../dev/null\" is named twice (also as "
                  "\"/dev/null\")"},
        UsageCase{{"-p", "--yes"}, "\"--yes\" is a switch, not a port"},
        UsageCase{{"-p", "/dev/null", "-y", "mf:x"}, "\"mf:x\": the option takes + or -"},
        UsageCase{{"-p", "/dev/null", "-y", "cc:-"}, "\"cc:-\" is only available in internal mode"},
        UsageCase{{"-p", "/dev/null", "-y", "--report", "r.txt", "--trace", "r.txt"},
                  "the report and the trace cannot be the same file"},
        UsageCase{{"-p", "/dev/null", "-y", "--report", "/dev/stderr"},
                  "the report \"/dev/stderr\" is where standard output or error goes"},
        UsageCase{{"-p", "/dev/null", "-y", "--trace", "/dev/stdout"},
                  "the trace \"/dev/stdout\" is where standard output or error goes"},
        UsageCase{{"--json", "--firmware-info"}, "excludes"},
        UsageCase{{"--export-firmware", "3"}, "no built-in image 3"},
        UsageCase{{"--max-repeats", "abc"}, "not a whole number of 0 or more"},
        UsageCase{{"--jobs", "0"}, "--jobs: not a whole number of 1 or more"},
        UsageCase{{"-p", "/dev/null", "-y", "mf:+", "MF:-"},
                  "\"MF:-\" contradicts \"mf:+\": give one of them"}));

// A named pipe without a reader would hold the run before anything is sent, for ever.
TEST_F(CommandLine, AReportOrTraceIntoAPipeWithoutAReaderIsRefused) {
    // Opening a named pipe for writing normally blocks until someone opens it for reading. Both
    // options that write a file have to notice this and end with 5 instead of waiting.
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--report", "--trace"}) {
        std::string err;
        EXPECT_EQ(run({"-p", "/dev/null", "-y", option, fifo}, nullptr, &err), 5) << option;
        // option + 2 skips the two dashes: "--report" gives "report", the word used in the
        // message.
        EXPECT_EQ(lastLine(err), "vantrel-update: cannot write the " + std::string(option + 2) +
                                     " \"" + fifo + "\": no program reads from this pipe");
    }
    // With a reader the pipe takes the report whole (one update's report fits its buffer).
    startSim();
    // O_NONBLOCK lets the reading end open at once although nobody writes yet. It must be open
    // before the program starts, or the pipe would be refused as above.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run({"-p", port(), "-y", "--report", fifo}), 0);
    std::string report;
    char buffer[4096];
    // Nothing is read until the program has ended, so the report waits in the pipe's buffer. With
    // the writer gone, read() returns 0 once the buffer is empty and the loop ends.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(reader);
    EXPECT_TRUE(report.ends_with("Exit status: 0\n")) << report;
}

// Every run with --json ends with its exit object, one that ends early included.
TEST_F(CommandLine, JsonEndsWithTheExitObjectAlsoWhenTheRunEndsEarly) {
    // The runs end at different stages: reading the switches, reading the list of ports, checking
    // a program option, and opening the report.
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    for (const Case& c :
         {Case{{"--json", "--bogus"}, 2}, Case{{"--json", "--ports-from", "/none/ports.txt"}, 2},
          Case{{"--json", "-p", "/dev/null", "mf:x"}, 2},
          Case{{"--json", "-p", "/dev/null", "-y", "--report", "/none/r.txt"}, 5}}) {
        std::string out;
        EXPECT_EQ(run(c.args, &out), c.exit) << c.args.back();
        // "." stops at a newline and the pattern goes from the start of the output to its last
        // newline, so the exit object must be the only line printed. ".+" demands a text that is
        // not empty.
        EXPECT_TRUE(
            std::regex_search(out, std::regex(R"(^\{"type":"exit",.*"exit":)" +
                                              std::to_string(c.exit) + R"(,"text":".+"\}\n$)")))
            << out;
    }
}

TEST_F(CommandLine, FirmwareInfoOfAFileThatAnUpdateWouldRefuseSaysSo) {
    std::string bad = image(2);
    // Finds the first record with 64 data bytes (0x40) by the line end in front of it. From there
    // 2 characters are the line end and 9 the record's head, so the data begins at 11 and position
    // 30 is the second digit of its tenth byte.
    char& digit = bad[bad.find("\r\n:40") + 30];  // a data digit of line 9
    digit = digit == '0' ? '1' : '0';             // its checksum is now wrong
    std::ofstream(dir / "bad.fw", std::ios::binary) << bad;
    std::string out, err;
    // The file is listed all the same, with its class and version, and the refusal goes to
    // standard error with code 4, the code an update gives for such a file.
    EXPECT_EQ(run({"--firmware-info", path("bad.fw")}, &out, &err), 4);
    EXPECT_NE(out.find("\nfile   Vantrel   1.24"), std::string::npos) << out;
    EXPECT_EQ(err, "\"" + path("bad.fw") +
                       "\" line 9: the update cannot decode this line: checksum wrong\nAn update "
                       "would refuse this file.\n");
    // A file that cannot be read also gives 4; the message tells the two cases apart.
    EXPECT_EQ(run({"--firmware-info", path("missing.fw")}, &out, &err), 4);
    EXPECT_EQ(err, "cannot read \"" + path("missing.fw") + "\": No such file or directory\n");
}

// The first column must hold the number that --export-firmware takes. The newer image comes first,
// so the row's place in the list is not its number: the first row is image 2.
TEST_F(CommandLine, FirmwareInfoNumbersTheImagesAsExportTakesThem) {
    std::string out;
    ASSERT_EQ(run({"--firmware-info"}, &out), 0);
    std::istringstream lines(out);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header.rfind("Image  Firmware", 0), 0u) << header;
    EXPECT_EQ(first.rfind("2      Vantrel   1.24", 0), 0u) << first;
    EXPECT_EQ(second.rfind("1      Vantrel   1.16", 0), 0u) << second;
    EXPECT_NE(out.find("17.08.2022 15:54:16"), std::string::npos);
}

TEST_F(CommandLine, ExportedImagesHaveTheirLineCounts) {
    // The line counts guard the built-in images as a whole, as a lost or doubled record would
    // change them.
    for (const auto& [n, lines] : {std::pair{"1", 515u}, std::pair{"2", 502u}}) {
        std::string out;
        ASSERT_EQ(run({"--export-firmware", n}, &out), 0);
        EXPECT_EQ(recordLines(out).size(), lines);
        // "bootloader=3" has 12 characters and the line end 2, which makes 14: the export must
        // keep the carriage returns of the firmware file.
        EXPECT_EQ(out.substr(0, 14), "bootloader=3\r\n");
    }
}

// A firmware file that would leave a logger that cannot start is refused before the port is
// opened: exit 4, the reason with the file's line, nothing on the wire.
struct UnstartableCase {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;  // of image 2's file lines, from 0
    // Compared with the whole rest of the last error line, so a row has to give the complete
    // message.
    const char* error;                                      // after the quoted file name
};

class UnstartableFiles : public CommandLine, public testing::WithParamInterface<UnstartableCase> {};

// Takes image 2 apart into lines, lets the row spoil it, and writes it back as a file. Unchanged
// lines come out as they went in: getline takes off the newline, the carriage return stays, and
// the newline is added again on writing.
TEST_P(UnstartableFiles, AreRefusedBeforeThePortIsOpened) {
    internalMode();
    startSim();
    std::vector<std::string> lines;
    std::istringstream text(image(2));
    for (std::string line; std::getline(text, line);) lines.push_back(line);  // CR kept
    GetParam().change(lines);
    std::ofstream file(dir / "x.fw", std::ios::binary);
    for (const auto& line : lines) file << line << "\n";
    // `file` lives until the end of the test, so without this close the last lines could still be
    // in its buffer when the program reads the file.
    file.close();
    std::string err;
    EXPECT_EQ(run({"-p", port(), "--file", path("x.fw"), "-y"}, nullptr, &err), 4) << err;
    EXPECT_EQ(lastLine(err), "\"" + path("x.fw") + "\"" + GetParam().error);
    EXPECT_EQ(sims[0].exchanges(), "");
}

INSTANTIATE_TEST_SUITE_P(
    FileMode, UnstartableFiles,
    testing::Values(
        UnstartableCase{"OnlyTheEndRecord", [](auto& l) { l.erase(l.begin() + 8, l.end() - 1); },
                        " line 9: at least one hex record and the end record \":00000001FF\" must "
                        "follow the header"},
        // The update would skip it, and its bytes would never be written.
        UnstartableCase{"ShortDataRecord",
                        [](auto& l) { l[12] = ":10024400" + std::string(32, '0') + "AA\r"; },
                        " line 13: a record of type 0 with 16 data bytes: the update skips it, "
                        "only 64-byte data records are written"},
        UnstartableCase{"NoVectorTable", [](auto& l) { l.erase(l.begin() + 40); },
                        ": no data for the vector table, block 0x03DF (0xF7C0-0xF7FF): the logger "
                        "could not start the new firmware"},
        UnstartableCase{"BlockOutsideTheMap",
                        [](auto& l) { l[41] = ":4003E000" + std::string(128, '0') + "DD\r"; },
                        " line 42: block 0x03E0 (0xF800-0xF83F) lies outside the memory regions of "
                        "platform 23 (F5335): 0 0x1800-0x187F, 1 0x8000-0x85FF, 2 0x1880-0x18FF, "
                        "3 0x8600-0x8FFF, 5 0x9000-0xF7FF, 6 0x10000-0x3FFFF"},
        UnstartableCase{"BlockTwice", [](auto& l) { l[13] = l[12]; },
                        " line 14: block 0x0244 (0x9100-0x913F) comes twice, first on line 13"},
        UnstartableCase{"ClassOutOfRange", [](auto& l) { l[2] = "class=91687\r"; },
                        " line 3: \"class\" value \"91687\" is out of range (0 to 65535)"},
        UnstartableCase{"VersionOutOfRange", [](auto& l) { l[3] = "versionH=65536\r"; },
                        " line 4: \"versionH\" value \"65536\" is out of range (0 to 65535)"}),
    [](const testing::TestParamInfo<UnstartableCase>& info) {
        return std::string(info.param.name);
    });

// Loggers of three versions, one silent and one port that is not there. Against the built-in
// images (newest of class Vantrel: V1.24) only the V1.16 logger is outdated.
class Inventory : public CommandLine {
  protected:
    // Index 0 keeps the simulator's own version, 1.16; 1 and 2 have the image's version and a
    // newer one. A simulator that a test adds gets index 3.
    void SetUp() override {
        CommandLine::SetUp();
        startSim({}, "v116");
        startSim({"--app-version", "1.24"}, "v124");
        startSim({"--app-version", "1.30"}, "v130");
    }
    ::testing::AssertionResult neverAskedForTheBootloader(size_t sim) {
        const std::string exchanges = sims.at(sim).exchanges();
        // First makes sure that the logger was asked at all. Without this a port that the run had
        // left out would pass the check below with an empty log.
        if (exchanges.find("identity #1") == std::string::npos)
            return ::testing::AssertionFailure() << port(sim) << " was not asked:\n" << exchanges;
        if (exchanges.find("start-bootloader") != std::string::npos)
            return ::testing::AssertionFailure() << port(sim) << ":\n" << exchanges;
        return ::testing::AssertionSuccess();
    }
};

// Taking the inventory must not disturb a logger: the version is read from the running
// application, and a port that fails gets its own object without stopping the others.
TEST_F(Inventory, ListsEachLoggerAndLeavesItInItsApplication) {
    startSim({"--fault", "silent:identity:1:0"}, "silent");
    std::string out, err;
    // The missing port alone would give 10 and the silent logger 30; the higher of the two is
    // returned.
    const int status = run({"--inventory", "--json", "-p", port(0), "-p", port(1), "-p", port(2),
                            "-p", path("unplugged"), "-p", port(3)},
                           &out, &err);
    EXPECT_EQ(status, 30) << "the highest code of a port that could not be read\n" << out << err;
    // Builds the part of an object that follows its time. `available` is inserted without quotes,
    // since it is true, false or null; the reason is quoted and empty by default.
    const auto row = [&](size_t sim, const std::string& version, const std::string& available,
                         const std::string& reason = "") {
        return R"("port":")" + port(sim) +
               R"(","state":"application","class":"Vantrel","class_code":26151,"version":")" +
               version + R"(","bootloader_id":51202,"image":"2","image_version":"1.24",)" +
               R"("update_available":)" + available + R"(,"exit":0,"reason":")" + reason + "\"}";
    };
    // Only the bootloader tells the platform, which decides for 1.16.
    EXPECT_NE(out.find(row(0, "1.16", "null", "1.24 if platform 23; 1.16 is platform 16's newest")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(row(1, "1.24", "false")), std::string::npos) << out;
    EXPECT_NE(out.find(row(2, "1.30", "false")), std::string::npos) << out;
    EXPECT_NE(out.find(R"("port":")" + path("unplugged") +
                       R"(","state":"port error","class":null,"class_code":null,"version":null,)" +
                       R"("bootloader_id":null,"image":null,"image_version":null,)" +
                       R"("update_available":null,"exit":10,"reason":"not found: No such file )" +
                       R"(or directory"})"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("state":"no answer","class":null)"), std::string::npos) << out;
    EXPECT_TRUE(
        std::regex_search(lastLine(out), std::regex(R"("exit":30,"text":"3 of 5 ports read"\}$)")))
        << lastLine(out);
    // Five ports and the exit object make six lines.
    EXPECT_EQ(occurrences(out, "\n"), 6u) << "one object per port and the exit object";
    for (size_t sim = 0; sim < 3; ++sim) EXPECT_TRUE(neverAskedForTheBootloader(sim));
    EXPECT_EQ(occurrences(sims[3].exchanges(), "identity #"), 5u)
        << "the exchange's own attempts, no repeat";
}

TEST_F(Inventory, ALoggerWaitingInItsBootloaderIsListedWithTheNote) {
    startSim({"--start-in", "bootloader"}, "waiting");
    std::string out, err;
    EXPECT_EQ(run({"--inventory", "-p", port(3)}, &out, &err), 0) << out << err;
    // A logger in its bootloader cannot tell the version of its application, so those columns hold
    // "-" and whether an update is available is unknown. It was read all the same, hence the 0.
    EXPECT_TRUE(std::regex_search(
        out, std::regex(port(3) + " +bootloader waiting +BL3 \\(51202\\) +- +51202 +- +- +"
                                  "unknown +The logger was waiting in its bootloader already")))
        << out;
    EXPECT_EQ(err, "");
}

TEST_F(Inventory, OnlyOutdatedUpdatesOnlyTheOutdatedLogger) {
    auto job =
        update({"-y", "--json", "--only-outdated", "-p", port(0), "-p", port(1), "-p", port(2)});
    EXPECT_EQ(job->wait(), 0) << job->out() << job->err();
    EXPECT_TRUE(memoryHolds(0, 2));
    // 1.24 and 1.30 are new enough on any platform, so the application's answer settles it and the
    // bootloader is not needed. For 1.16 the platform decides, which is why logger 0 is not
    // checked here.
    EXPECT_TRUE(neverAskedForTheBootloader(1));
    EXPECT_TRUE(neverAskedForTheBootloader(2));
    const std::string out = job->out(), err = job->err();
    // The same sentence must appear twice for each skipped logger, as a line of the report and as
    // the text of its result, and the result carries exit 0.
    for (size_t sim : {1, 2}) {
        EXPECT_TRUE(
            std::regex_search(out, std::regex(R"("type":"report","time":"[^"]+","port":")" +
                                              port(sim) + R"(","text":"The logger is up to date)")))
            << out;
        EXPECT_TRUE(std::regex_search(
            out, std::regex(R"("type":"result","time":"[^"]+","port":")" + port(sim) +
                            R"(","exit":0,"text":"The logger is up to date)")))
            << out;
    }
    EXPECT_TRUE(std::regex_search(
        err, std::regex(port(1) + " +Vantrel +1\\.24 +1\\.24 +The logger is up to date.* +0 ")))
        << err;
    EXPECT_TRUE(std::regex_search(
        err, std::regex(port(2) + " +Vantrel +1\\.30 +1\\.30 +The logger is up to date.* +0 ")))
        << err;
}

TEST_F(Inventory, PortsFromAFile) {
    std::ofstream(path("site.txt")) << "# hall B\n\n"
                                    << port(0) << "   # rack 1\n\t\n"
                                    << port(2) << "\r\n";
    std::string out, err;
    EXPECT_EQ(run({"--inventory", "--jobs", "1", "--ports-from", path("site.txt")}, &out, &err), 0)
        << err;
    EXPECT_TRUE(std::regex_search(out, std::regex(port(0) + " +application +Vantrel \\(26151\\) "
                                                            "+1\\.16 +51202 +2 +1\\.24 +unknown "
                                                            "+1\\.24 if platform 23")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(port(2) + " +application .* +no")));
    // The logger that the list does not name must not appear, although it is plugged in like the
    // others.
    EXPECT_EQ(out.find(port(1)), std::string::npos);

    // The same as CSV: the JSON objects' columns, nothing read an empty field, the note quoted.
    EXPECT_EQ(run({"--inventory", "--csv", "--ports-from", path("site.txt")}, &out, &err), 0);
    EXPECT_EQ(out.substr(0, out.find("\r\n")),
              "time,port,state,class,class_code,version,bootloader_id,image,image_version,"
              "update_available,exit,reason");
    EXPECT_TRUE(std::regex_search(out, std::regex("\r\n[^,]+," + port(2) +
                                                  ",application,Vantrel,26151,1\\.30,51202,2,"
                                                  "1\\.24,false,0,\r\n")))
        << out;
    // The heading and two rows, each ended by CR and LF.
    EXPECT_EQ(occurrences(out, "\r\n"), 3u);

    std::ofstream(path("site.txt"), std::ios::app) << "# again\n" << port(0) << "\n";
    EXPECT_EQ(run({"--inventory", "--ports-from", path("site.txt")}, &out, &err), 2);
    EXPECT_EQ(lastLine(err), "vantrel-update: \"" + path("site.txt") + "\" line 7: the port \"" +
                                 port(0) + "\" is named twice (first on line 3)");
    // A list that names no port is no reason to update whatever is plugged in.
    std::ofstream(path("empty.txt")) << "# nothing here yet\n";
    // An empty list together with "-y" would be the dangerous case if it were taken as "no port
    // given"; it is refused with 2 instead.
    EXPECT_EQ(run({"-y", "--ports-from", path("empty.txt")}, &out, &err), 2);
    EXPECT_EQ(lastLine(err), "vantrel-update: \"" + path("empty.txt") + "\" names no port");
    // Loggers 0 and 2 were asked by the inventories above, which the helper requires. Logger 1 is
    // on no list, was not asked, and would therefore fail this check.
    EXPECT_TRUE(neverAskedForTheBootloader(0));
    EXPECT_TRUE(neverAskedForTheBootloader(2));
}

}  // namespace
}  // namespace vantrel
