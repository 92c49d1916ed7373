// The real vantrel-update on pseudo-terminals against what a technician's laptop throws at the
// port: real programs that hold it, a device with modem lines or one that refuses DTR, and a
// recorded job played back from its wire trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::readFile;
namespace fs = std::filesystem;

// A pseudo-terminal whose master this test holds (not inherited by the programs it starts).
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slave_ = ::ptsname(master_);
        }
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave() const { return slave_; }
    // What reached the far end within `patience`.
    std::string received(std::chrono::milliseconds patience = 300ms) const {
        std::string got;
        pollfd entry{master_, POLLIN, 0};
        while (::poll(&entry, 1, static_cast<int>(patience.count())) > 0 &&
               (entry.revents & POLLIN)) {
            char chunk[256];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// A program started on a terminal of its own (picocom and minicom want one), in its own session.
class TerminalProgram {
  public:
    explicit TerminalProgram(const std::vector<std::string>& argv,
                             const std::string& stdinPath = {}) {
        const std::string input = stdinPath.empty() ? terminal_.slave() : stdinPath;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, terminal_.slave().c_str(), O_RDWR | O_NOCTTY,
                                         0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        setenv("TERM", "vt100", 1);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~TerminalProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the program has `path` open.
    bool holds(const std::string& path) const {
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            std::error_code ec;
            for (const auto& fd :
                 fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
                if (fs::read_symlink(fd.path(), ec) == path) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

  private:
    Pty terminal_;
    pid_t pid_ = -1;
};

class PortTest : public testing::Test {
  protected:
    test::TempDir temp;
    fs::path dir = temp.root();

    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // normal mode, whatever the user has
    }

    std::unique_ptr<Process> update(std::vector<std::string> args,
                                    const std::string& name = "update") {
        std::vector<std::string> argv = {VANTREL_UPDATE_BIN, "--yes"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir, name);
    }
};

// ---- programs that hold the port -----------------------------------------------------------

struct HolderCase {
    const char* name;
    std::vector<std::string> argv;  // {port} stands for the port
    bool portOnStdin;               // the program gets the port as its standard input
    const char* program;            // as the diagnostics line names it
};

void PrintTo(const HolderCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldPort : public PortTest, public testing::WithParamInterface<HolderCase> {};

TEST_P(HeldPort, IsRefusedWithTheHolderNamedAndNothingWritten) {
    const HolderCase& c = GetParam();
    Pty port;
    ASSERT_FALSE(port.slave().empty());
    std::vector<std::string> argv;
    for (const auto& a : c.argv) argv.push_back(a == "{port}" ? port.slave() : a);
    TerminalProgram holder(argv, c.portOnStdin ? port.slave() : std::string());
    ASSERT_GT(holder.pid(), 0);
    ASSERT_TRUE(holder.holds(port.slave())) << c.argv[0] << " did not open the port";
    port.received(100ms);  // whatever the holder itself sent

    auto job = update({"--port", port.slave()});
    EXPECT_EQ(job->wait(), 10) << job->out() << job->err();
    const std::string diagnosis = "vantrel-update: " + port.slave() + ": in use by " + c.program +
                                  " (pid " + std::to_string(holder.pid()) + ")\n";
    EXPECT_NE(job->err().find(diagnosis), std::string::npos) << job->err();
    EXPECT_EQ(port.received(), "") << "written to a port that another program holds";
}

INSTANTIATE_TEST_SUITE_P(
    RealPrograms, HeldPort,
    testing::Values(
        // flock(), no lock file
        HolderCase{"picocom", {"picocom", "-q", "-b", "9600", "{port}"}, false, "picocom"},
        // no lock at all on a pseudo-terminal: only /proc shows it
        HolderCase{"minicom", {"minicom", "-o", "-b", "9600", "-D", "{port}"}, false, "minicom"},
        // a plain reader, as a forgotten script would be
        HolderCase{"plain_reader", {"sleep", "60"}, true, "sleep"}),
    [](const testing::TestParamInfo<HolderCase>& info) { return info.param.name; });

// ---- modem lines -------------------------------------------------------------------------

struct LinesCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> shim;  // settings of the modem-lines shim
    int exitStatus;
    const char* traceOpen;  // the end of the trace's open line, or
    const char* diagnosis;  // the diagnostics line when the port is refused
    const char* requests;   // the line requests the shim saw
};

void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class ModemLines : public PortTest, public testing::WithParamInterface<LinesCase> {
  protected:
    void TearDown() override {
        for (const char* name :
             {"LD_PRELOAD", "VANTREL_MODEM_PTYS", "VANTREL_MODEM_LOG", "VANTREL_MODEM_LINES_FILE",
              "VANTREL_MODEM_REFUSE_DTR", "VANTREL_MODEM_REAL_DEVICE", "ASAN_OPTIONS"}) {
            unsetenv(name);
        }
    }
};

TEST_P(ModemLines, AreSetOrTheOpenFails) {
    const LinesCase& c = GetParam();
    Pty port;  // nobody answers: the job ends after its attempts (exit 30) unless refused
    ASSERT_FALSE(port.slave().empty());
    setenv("LD_PRELOAD", VANTREL_MODEM_SHIM, 1);
    // The shim comes before the sanitizer's runtime in a sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    setenv("VANTREL_MODEM_PTYS", port.slave().c_str(), 1);
    setenv("VANTREL_MODEM_LOG", (dir / "requests").c_str(), 1);
    for (const auto& [name, value] : c.shim) setenv(name, value, 1);
    const fs::path trace = dir / "trace.txt";

    auto job = update({"--port", port.slave(), "--max-repeats", "0", "--trace", trace.string()});
    EXPECT_EQ(job->wait(), c.exitStatus) << job->out() << job->err();
    EXPECT_EQ(readFile(dir / "requests"), c.requests);
    const std::string traced = readFile(trace);
    if (*c.traceOpen) {
        EXPECT_NE(traced.find(" open " + port.slave() + " 9600 8N1 " + c.traceOpen + "\n"),
                  std::string::npos)
            << traced;
    } else {
        EXPECT_NE(job->err().find("vantrel-update: " + port.slave() + ": " + c.diagnosis + "\n"),
                  std::string::npos)
            << job->err();
        EXPECT_EQ(port.received(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shim, ModemLines,
    testing::Values(
        LinesCase{"usb_adapter", {}, 30, "DTR=1 RTS=0", "", "TIOCMBIS DTR\nTIOCMBIC RTS\n"},
        LinesCase{"adapter_refusing_dtr",
                  {{"VANTREL_MODEM_REFUSE_DTR", "1"}, {"VANTREL_MODEM_REAL_DEVICE", "1"}},
                  10,
                  "",
                  "cannot be configured: Invalid argument",
                  "TIOCMBIS DTR\n"},
        LinesCase{"pseudo_terminal_refusing_dtr",
                  {{"VANTREL_MODEM_REFUSE_DTR", "1"}},
                  30,
                  "no modem lines",
                  "",
                  "TIOCMBIS DTR\n"},
        // the kernel refuses the lines of a bare pseudo-terminal, which is no fault there
        LinesCase{
            "bare_pseudo_terminal", {{"VANTREL_MODEM_PTYS", ""}}, 30, "no modem lines", "", ""}),
    [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

// ---- a recorded job and its replay -------------------------------------------------------

struct ReplayCase {
    const char* name;
    std::vector<std::string> fault;  // options of the simulated logger
    int exitStatus;
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
    *os << c.name;
}

class Replay : public PortTest, public testing::WithParamInterface<ReplayCase> {
  protected:
    // Runs one job against a far end started with `simArgs`; the report without its times.
    int runJob(const std::vector<std::string>& simArgs, const std::vector<std::string>& traceArgs,
               const std::string& name, std::string& report, std::string& err) {
        const std::string link = (dir / "logger").string();
        // The link the last run's far end (ended by SIGKILL) left: its terminal's number may
        // be another test's by now, whose link the simulator would not take over.
        fs::remove(link);
        std::vector<std::string> argv = {VANTREL_SIM_BIN, "--link", link};
        argv.insert(argv.end(), simArgs.begin(), simArgs.end());
        Process sim(argv, dir, name + "-sim");
        for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::exists(link)) << sim.err();
        std::vector<std::string> args = {"--port", link, "--max-repeats", "1"};
        args.insert(args.end(), traceArgs.begin(), traceArgs.end());
        auto job = update(args, name);
        const int status = job->wait();
        std::istringstream lines(job->out());
        report.clear();
        for (std::string line; std::getline(lines, line);) {
            const size_t arrow = line.find(" -> ");
            report += (arrow == std::string::npos ? line : line.substr(arrow)) + "\n";
        }
        err = job->err();
        return status;
    }
};

TEST_P(Replay, GivesTheRecordedJobsReportAndExitCode) {
    const ReplayCase& c = GetParam();
    const std::string trace = (dir / "trace.txt").string();
    std::string recordedReport, recordedErr, replayedReport, replayedErr;
    EXPECT_EQ(runJob(c.fault, {"--trace", trace}, "recorded", recordedReport, recordedErr),
              c.exitStatus)
        << recordedReport << recordedErr;
    EXPECT_EQ(runJob({"--replay", trace}, {}, "replayed", replayedReport, replayedErr),
              c.exitStatus)
        << replayedReport << replayedErr;
    EXPECT_EQ(replayedReport, recordedReport);
    // A line that hangs up is met as a hang-up or as an input/output error on the read, whichever
    // the kernel reports first: the system's words after "disconnected" may differ.
    const auto withoutSystemReason = [](std::string text) {
        const size_t at = text.find(": disconnected");
        if (at != std::string::npos) {
            const size_t from = at + std::string(": disconnected").size();
            text.erase(from, text.find('\n', from) - from);
        }
        return text;
    };
    EXPECT_EQ(withoutSystemReason(replayedErr), withoutSystemReason(recordedErr));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Replay,
    testing::Values(ReplayCase{"healed_silence", {"--fault", "silent:identity:1:3"}, 0},
                    ReplayCase{"lasting_wrong_echo", {"--fault", "wrong-echo:data:3:0"}, 44},
                    ReplayCase{"hang_up", {"--fault", "hangup:data:5"}, 11}),
    [](const testing::TestParamInfo<ReplayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel
