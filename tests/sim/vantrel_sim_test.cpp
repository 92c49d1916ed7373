// vantrel-sim as a program: its first line, its options, --link, --dump and its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pty_test_support.hpp"
#include "sim_test_support.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable. It passes the test's own environment on
// to the child.
extern char** environ;

namespace vantrel::sim::test {
namespace {

namespace fs = std::filesystem;
namespace p = vantrel::protocol;

// Limits each single wait, not a whole test; firstLine() starts it again for every byte.
constexpr int kTimeoutMs = 5000;

// A running vantrel-sim with its standard output on a pipe.
class SimProcess {
  public:
    // Starts the program with the write end of a pipe as its standard output. If the pipe or the
    // start fails, pid_ is -1 and started() returns false, so tests check that first.
    explicit SimProcess(std::vector<std::string> args) {
        args.insert(args.begin(), VANTREL_SIM_PATH);
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so the program path has to be inserted
        // before they are taken; a later insert could move the strings.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // After this the parent closes its own write end. Left open, it would keep the pipe alive
        // after the child's exit, and firstLine() would not see the end of output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = out[0];
    }
    // Kills and reaps a child that terminate() did not see end, so a failed test leaves no process
    // behind. After a successful terminate() pid_ is -1, and no signal goes to a number the system
    // may have given to another process.
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }

    // The first line of standard output, without its end.
    std::string firstLine() {
        std::string line;
        for (;;) {
            // Reads one byte at a time so that nothing after the line end is taken from the pipe.
            // With no more output, it returns what it has, which is an empty string for a program
            // that printed nothing.
            const ReadResult r = readFor(stdout_, 1, kTimeoutMs);
            if (r.bytes.empty() || r.bytes[0] == '\n') return line;
            line.push_back(static_cast<char>(r.bytes[0]));
        }
    }

    // Sends SIGTERM; the exit status, or -1 when the program did not end in time.
    int terminate() {
        ::kill(pid_, SIGTERM);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs. A child that has already
        // exited stays waitable, so its own status is still returned and the signal does not
        // change it.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        // Death by a signal also gives -1, so a status of 0 means that the program ended by
        // itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

// A file that cannot be opened gives an empty string, which lets a caller poll for a file that
// does not exist yet. Binary mode keeps the \r\n line ends as they are.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VantrelSim, ServesOnItsLinkDumpsAfterFinishAndCleansUp) {
    vantrel::test::TempDir dir;
    const fs::path link = dir / "logger";
    const fs::path dump = dir / "memory.hex";
    SimProcess sim({"--link", link.string(), "--dump", dump.string(), "--start-in", "bootloader",
                    "--bootloader", "BL2", "--restart-ms", "0", "--class-after-update", "4660"});
    ASSERT_TRUE(sim.started());
    const std::string slave = sim.firstLine();
    ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave;
    // The link is compared after the first line has been read, when it must already point to the
    // terminal named there.
    EXPECT_EQ(fs::read_symlink(link), slave);

    const int fd = openRawClient(link.string());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, identityFrame()));
    const Bytes bootloader = readFor(fd, 8, kTimeoutMs).bytes;
    ASSERT_EQ(bootloader.size(), 8u);
    EXPECT_EQ(bootloader[1], 0xC8);  // BLID defaults to the bootloader's class
    EXPECT_EQ(bootloader[2], 0xC8);
    EXPECT_EQ(bootloader[3], 0x01);
    EXPECT_EQ(bootloader[6], 0x01);

    const std::string line = dataLine(0x0123, 5);
    ASSERT_TRUE(writeAll(fd, bytesOf(line)));
    // The bootloader echoes a data line unchanged, so as many characters are read back as the line
    // has.
    EXPECT_EQ(textOf(readFor(fd, line.size(), kTimeoutMs).bytes), line);
    ASSERT_TRUE(writeAll(fd, bytesOf(requestLine(p::kReqFinishBL23))));

    // The dump holds the one line sent above and then the end record, each closed with \r\n.
    const std::string expectedDump = line + "\r\n:00000001FF\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // Another process writes the dump, so it may be absent or incomplete at first. Comparing the
    // whole text waits through both cases, and the check after the loop reports a dump that never
    // matched.
    while (readFile(dump) != expectedDump && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readFile(dump), expectedDump);

    // The same request as before the update, now answered by the application with the class set by
    // --class-after-update.
    ASSERT_TRUE(writeAll(fd, identityFrame()));
    const Bytes application = readFor(fd, 8, kTimeoutMs).bytes;
    ASSERT_EQ(application.size(), 8u);
    EXPECT_EQ(application[2], 0x12);  // 4660 = 0x1234
    EXPECT_EQ(application[3], 0x34);
    ::close(fd);

    EXPECT_EQ(sim.terminate(), 0);
    // symlink_status looks at the link itself. A plain exists follows it, and would also report
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VantrelSim, RefusesABadFaultWithTheUsageStatus) {
    SimProcess sim({"--fault", "stuck-erase:identity"});
    ASSERT_TRUE(sim.started());
    // The pipe ends without a line, so no terminal was announced.
    EXPECT_EQ(sim.firstLine(), "");
    EXPECT_EQ(sim.terminate(), 2);
}

// A file, or a link to something that is there (another simulator's terminal), where --link
// points is neither taken over nor removed; a link to nothing (a killed simulator's) is.
TEST(VantrelSim, LeavesWhatIsInTheWayOfItsLinkAlone) {
    const vantrel::test::TempDir dir;
    const std::string taken = dir.path("taken");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a simulator starts.
    std::ofstream(taken) << "mine\n";
    const std::string othersLink = dir.path("others");
    fs::create_symlink(taken, othersLink);
    for (const auto& path : {taken, othersLink}) {
        SimProcess sim({"--link", path});
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.firstLine(), "") << path;
        // A path in the way ends with status 1, unlike a bad option value, which ends with 2.
        EXPECT_EQ(sim.terminate(), 1) << path;
    }
    EXPECT_EQ(readFile(taken), "mine\n");
    EXPECT_EQ(fs::read_symlink(othersLink), taken);

    const std::string stale = dir.path("stale");
    // The target is never created, so this link points to nothing, like one that outlived its
    // simulator.
    fs::create_symlink(dir.path("gone"), stale);
    SimProcess sim({"--link", stale});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(fs::read_symlink(stale), sim.firstLine());
    EXPECT_EQ(sim.terminate(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
}

// A dump that could only replace a device or a link is refused before the logger serves.
TEST(VantrelSim, RefusesADumpPathThatIsNotARegularFile) {
    const vantrel::test::TempDir dir;
    const std::string victim = dir.write("victim", "keep\n");
    const std::string link = dir.path("link");
    fs::create_symlink(victim, link);
    // The explicit std::string gives both elements one type, which the braced list needs for the
    // loop to compile.
    for (const auto& path : {std::string("/dev/null"), link}) {
        SimProcess sim({"--dump", path});
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.firstLine(), "") << path;
        EXPECT_EQ(sim.terminate(), 2) << path;
    }
    // Checks both ends: the link has not been replaced by a regular file, and the file behind it
    // has not been written through the link.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(readFile(victim), "keep\n");
}

}  // namespace
}  // namespace vantrel::sim::test
