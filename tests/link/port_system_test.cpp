// What the POSIX port reads from the system: the processes and locks that /proc shows (on a
// small fake tree), and the lock files of serial programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/serial_device.hpp"
#include "link/uucp_lock.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and a way to put files into it. The /proc tests
// build a process tree there and hand its root to device::findHolder and device::lockHolder in
// place of the real /proc, so the outcome depends on the tree and not on what the machine runs.
// The lock-file tests use the same directory as the place where UucpLock keeps its files. The
// device numbers are real ones, read from nodes under /dev.
class ScratchDir : public ::testing::Test {
  public:
    // `path` must be relative: joining an absolute one would replace root_ and write outside the
    // scratch directory. The temporary stream is closed at the end of the statement, so the text
    // is on disk when write returns.
    void write(const fs::path& path, const std::string& text) const {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

  protected:
    test::TempDir temp_;
    // Initialised from temp_, so it has to stay declared after it.
    fs::path root_ = temp_.root();
};

// A fake /proc: each process a directory with its name in comm and its open files as symbolic
// links in fd/ to real device nodes.
class FakeProc : public ScratchDir {
  public:
    void process(int pid, const std::string& name) const {
        // The newline belongs to comm as the kernel writes it; the tests expect the holder's name
        // without it.
        write(std::to_string(pid) + "/comm", name + "\n");
        fs::create_directories(root_ / std::to_string(pid) / "fd");
    }
    // Needs process(pid, ...) first: create_symlink makes no parent directories and throws if fd/
    // is missing.
    void holds(int pid, int fd, const std::string& device) const {
        fs::create_symlink(device, root_ / std::to_string(pid) / "fd" / std::to_string(fd));
    }
    // The master of pseudo-terminal `index`, as the system's fdinfo names it.
    void holdsMaster(int pid, int fd, unsigned index) const {
        // Every master is opened through this one node, so the link can't tell which terminal it
        // belongs to; the tty-index line in fdinfo does.
        holds(pid, fd, "/dev/ptmx");
        write(std::to_string(pid) + "/fdinfo/" + std::to_string(fd),
              "pos:\t0\nflags:\t02\ntty-index:\t" + std::to_string(index) + "\n");
    }
};

// The device a node stands for (st_rdev), not the file system it lies on. stat follows symbolic
// links, so a link in fd/ gives the same number as the node itself.
dev_t deviceOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_rdev;
}

TEST_F(FakeProc, AProgramHoldingADeviceIsFoundAndNamed) {
    process(100, "bash");
    holds(100, 0, "/dev/zero");
    process(4242, "picocom");
    holds(4242, 3, "/dev/null");
    process(7, "ModemManager");
    // The last argument is a PID to leave out of the search. 1 is not in this tree, so nothing is
    // left out; the last check passes 4242 and the only holder disappears.
    EXPECT_FALSE(device::findHolder(root_, deviceOf("/dev/full"), 1).has_value());
    const auto holder = device::findHolder(root_, deviceOf("/dev/null"), 1);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 4242);
    EXPECT_EQ(holder->program, "picocom");
    EXPECT_FALSE(device::findHolder(root_, deviceOf("/dev/null"), 4242).has_value()) << "itself";
}

TEST_F(FakeProc, APseudoTerminalsFarEndIsNoHolder) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied into a string at once, as ptsname returns a static buffer that a later call
    // overwrites.
    const std::string slave = ::ptsname(master);
    const dev_t rdev = deviceOf(slave);
    ASSERT_TRUE(device::isPseudoTerminal(rdev));
    ASSERT_FALSE(device::isPseudoTerminal(deviceOf("/dev/null")));
    // The number after the last slash: "/dev/pts/7" gives 7.
    const unsigned index = std::stoul(slave.substr(slave.rfind('/') + 1));

    struct Case {
        const char* name;
        // A plain function pointer, which only lambdas without captures convert to; hence the
        // fixture comes in as an argument.
        void (*arrange)(const FakeProc&, const std::string& slave, unsigned index);
        int holder;  // 0: none
    };
    const Case cases[] = {
        {"the far end holds master and slave",
         [](const FakeProc& t, const std::string& s, unsigned i) {
             t.process(10, "vantrel-sim");
             // Master and slave of the same terminal in one process: this is the side that
             // provides the terminal, so it must not be reported as the program using it.
             t.holdsMaster(10, 3, i);
             t.holds(10, 4, s);
         },
         0},
        {"a reader holds the slave",
         [](const FakeProc& t, const std::string& s, unsigned) {
             t.process(20, "sleep");
             t.holds(20, 0, s);
         },
         20},
        {"the master of another terminal makes no far end",
         [](const FakeProc& t, const std::string& s, unsigned i) {
             t.process(30, "minicom");
             // One index off, so PID 30 owns a master but not the one behind this slave, and still
             // counts as its holder.
             t.holdsMaster(30, 5, i + 1);
             t.holds(30, 6, s);
         },
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's processes. remove_all deletes the links and not the devices
        // they point to, and process() creates root_ again.
        fs::remove_all(root_);
        c.arrange(*this, slave, index);
        const auto holder = device::findHolder(root_, rdev, 1);
        EXPECT_EQ(holder ? holder->pid : 0, c.holder);
    }
    ::close(master);
}

// Of the four locks only the second names a holder: the first is on another device, "->" marks a
// process still waiting for the lock, and an OFD lock shows -1 because it belongs to no process.
TEST_F(FakeProc, TheLockOnTheDeviceNodeNamesItsHolder) {
    // Device 0:1a holds the node with inode 4, device fe:00 other files.
    write("locks",
          "1: POSIX  ADVISORY  WRITE 8173 fe:00:404740 0 EOF\n"
          "2: FLOCK  ADVISORY  WRITE 4242 00:1a:4 0 EOF\n"
          "2: -> FLOCK  ADVISORY  WRITE 5555 00:1a:4 0 EOF\n"
          "3: OFDLCK ADVISORY  READ  -1 00:1a:4 0 EOF\n");
    process(4242, "picocom");
    // /proc/locks writes major and minor in hexadecimal and the inode in decimal, so 00:1a:4 is
    // makedev(0, 0x1a) with inode 4.
    const auto holder = device::lockHolder(root_, makedev(0, 0x1a), 4, 1);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 4242);
    EXPECT_EQ(holder->program, "picocom");
    EXPECT_FALSE(device::lockHolder(root_, makedev(0, 0x1a), 5, 1).has_value());
    EXPECT_FALSE(device::lockHolder(root_, makedev(0, 0x1a), 4, 4242).has_value()) << "itself";
}

// ---- lock files ----------------------------------------------------------------------------

using UucpLockFile = ScratchDir;

// Reads a PID with or without leading blanks. A missing file or one without a number gives 0.
int pidIn(const fs::path& path) {
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    return pid;
}

// A PID that no process has any more.
int deadPid() {
    // The PID becomes free only when waitpid has reaped the child; until then a zombie would still
    // answer to it.
    const pid_t child = ::fork();
    // _exit and not exit, so the child runs none of the test program's exit handlers and doesn't
    // flush its copied output buffers.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(UucpLockFile, IsTakenWithOurPidAndRemovedOnRelease) {
    int holder = -1;
    {
        auto lock = UucpLock::acquire(root_, "ttyUSB0", holder);
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(lock->held());
        const fs::path file = root_ / "LCK..ttyUSB0";
        // The PID is right-aligned in ten columns and ends in a newline: 4242 becomes six blanks,
        // "4242" and "\n".
        EXPECT_EQ(testing_support::readFile(file),
                  std::string(10 - std::to_string(::getpid()).size(), ' ') +
                      std::to_string(::getpid()) + "\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
            << "no temporary file left";

        // A live holder, here this very process, keeps everyone else out.
        EXPECT_FALSE(UucpLock::acquire(root_, "ttyUSB0", holder).has_value());
        EXPECT_EQ(holder, ::getpid());
    }
    // The lock went out of scope with the block above, and its destruction removes the file.
    EXPECT_FALSE(fs::exists(root_ / "LCK..ttyUSB0"));
}

TEST_F(UucpLockFile, AStaleLockIsTakenOverAndAnUnwritableDirectoryIsNoError) {
    // Written without padding, so taking over a lock doesn't depend on the ten-column form.
    write("LCK..ttyACM0", std::to_string(deadPid()) + "\n");
    int holder = -1;
    auto lock = UucpLock::acquire(root_, "ttyACM0", holder);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(pidIn(root_ / "LCK..ttyACM0"), ::getpid());

    // Three outcomes are kept apart: no value when a live process has the lock, a lock with held()
    // true when it was taken, and one with held() false when no lock file could be made, which
    // must not stop the caller from going on.
    auto none = UucpLock::acquire((root_ / "no-such-dir").string(), "ttyACM0", holder);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->held());
}

TEST(UucpLockName, IsTheDevicesFileName) {
    // Only the part after the last slash counts, so "/dev/pts/3" becomes just "3".
    EXPECT_EQ(uucpLockName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(uucpLockName("/dev/pts/3"), "3");
}

}  // namespace
}  // namespace vantrel
