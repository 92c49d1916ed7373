// What the operating system can do to the port, on pseudo-terminals: another program holds it,
// the path is no terminal or does not exist, the user may not open it, the device hangs up in
// the middle of a line, a signal interrupts a read. The job ends with the code the error rules
// give (10 when the port cannot be opened, 11 when the device goes away, none for a signal),
// and the command line adds one line on standard error that says which it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "link/eorv.hpp"
#include "sim/pty_server.hpp"
#include "support/process.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr uid_t kNobody = 65534;

std::string setprivPath() {
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

// ---- the command line against each fault --------------------------------------------------

class OsFaults;

struct OsFaultCase {
    const char* name;
    // Makes the port of the case (and whatever is needed around it); false to skip the case,
    // with the reason in `skipReason`.
    bool (OsFaults::*arrange)();
    int exitStatus;
    const char* errorText;  // the message of the error code
    const char* diagnosis;  // the line the command line adds
};

void PrintTo(const OsFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The simulator on a pseudo-terminal for the command line to update through.
class PortUnderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::permissions(dir_.root(), std::filesystem::perms(0755));
        setenv("XDG_CONFIG_HOME", dir_.root().c_str(), 1);
    }
    void TearDown() override {
        holder_.reset();
        sim_.reset();
    }

    bool startSimulator(std::vector<std::string> options) {
        port_ = (dir_ / "logger").string();
        std::vector<std::string> argv = {VANTREL_SIM_BIN, "--link", port_};
        argv.insert(argv.end(), options.begin(), options.end());
        sim_ = std::make_unique<Process>(argv, dir_.root(), "sim");
        for (int i = 0; i < 1000 && !std::filesystem::exists(port_); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (!std::filesystem::exists(port_)) skipReason_ = "the simulator did not start";
        EXPECT_TRUE(std::filesystem::exists(port_)) << sim_->err();
        return std::filesystem::exists(port_);
    }

    // Runs the command line on the port and checks its exit status and, after the error text,
    // the line it adds about the port ("{self}" standing for this test program).
    void expectDiagnosis(int exitStatus, const char* errorText, std::string expected) {
        std::vector<std::string> argv = runAs_;
        argv.insert(argv.end(), {VANTREL_UPDATE_BIN, "--port", port_, "--yes"});
        Process update(argv, dir_.root(), "update");
        ASSERT_TRUE(update.started());
        EXPECT_EQ(update.wait(), exitStatus) << update.out() << update.err();

        const std::string err = update.err();
        const std::string error = std::string(errorText) + "\n";
        if (const size_t self = expected.find("{self}"); self != std::string::npos) {
            expected.replace(self, 6, "faults_os_test (pid " + std::to_string(::getpid()) + ")");
        }
        const std::string diagnosis = "vantrel-update: " + port_ + ": " + expected;
        const size_t errorAt = err.find(error);
        ASSERT_NE(errorAt, std::string::npos) << err;
        EXPECT_EQ(err.substr(errorAt + error.size()), diagnosis + "\n")
            << "the line after the error";
    }

    test::TempDir dir_;
    std::string port_;
    std::unique_ptr<Process> sim_;
    PortHandle holder_;
    std::vector<std::string> runAs_;
    std::string skipReason_;
};

class OsFaults : public PortUnderTest, public testing::WithParamInterface<OsFaultCase> {
  public:
    bool heldByAnotherProgram() {
        if (!startSimulator({})) return false;
        // The other program opens the port as this one would: lock and exclusive mode.
        PortOpenResult why;
        holder_ = openComPort(port_, kLinkBaud, &why);
        if (!holder_) skipReason_ = "cannot hold the port: " + describeOpenFailure(why);
        return holder_ != nullptr;
    }
    bool notATerminal() {
        port_ = "/dev/null";
        return true;
    }
    bool missing() {
        port_ = (dir_ / "no-such-port").string();
        return true;
    }
    bool forbidden() {
        if (!startSimulator({})) return false;
        if (::geteuid() != 0) {
            // Our own terminal with no permission bits: refused to anyone but root.
            const std::string device = std::filesystem::canonical(port_).string();
            if (::chmod(device.c_str(), 0) != 0) {
                skipReason_ = "cannot take the permissions of " + device + " away";
                return false;
            }
            return true;
        }
        // Root may open anything: the program runs as nobody instead, who may not open a
        // terminal of root's.
        const std::string setpriv = setprivPath();
        if (setpriv.empty()) {
            skipReason_ = "running as root without setpriv to become nobody";
            return false;
        }
        const std::string id = std::to_string(kNobody);
        runAs_ = {setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        return true;
    }
    bool hangsUpInALine() {
        // The logger goes away while the program waits for the echo of the fifth data line.
        return startSimulator({"--fault", "hangup:data:5"});
    }
};

TEST_P(OsFaults, EndWithTheirCodeAndSayWhatHappenedToThePort) {
    const OsFaultCase& c = GetParam();
    if (!(this->*c.arrange)()) GTEST_SKIP() << skipReason_;
    // "{self}": this test program, which holds the port in the `held` case.
    expectDiagnosis(c.exitStatus, c.errorText, c.diagnosis);
}

constexpr const char* kNotReady = "is not ready!";
// Unplugged while writing: the message also says that the logger waits in its bootloader.
constexpr const char* kPortError =
    "Aborted because error when reading/writing to serial port!\n"
    "The logger waits in its bootloader with its firmware incomplete: only an update brings it "
    "back.";

constexpr const char* kPortErrorUntouched =
    "Aborted because error when reading/writing to serial port!";

INSTANTIATE_TEST_SUITE_P(
    Port, OsFaults,
    testing::Values(OsFaultCase{"held", &OsFaults::heldByAnotherProgram, 10, kNotReady,
                                "in use by {self}"},
                    OsFaultCase{"no_tty", &OsFaults::notATerminal, 10, kNotReady,
                                "not a serial port: Inappropriate ioctl for device"},
                    OsFaultCase{"missing", &OsFaults::missing, 10, kNotReady,
                                "not found: No such file or directory"},
                    OsFaultCase{"forbidden", &OsFaults::forbidden, 10, kNotReady,
                                "no permission (join the 'dialout' group): Permission denied"},
                    OsFaultCase{"hang_up", &OsFaults::hangsUpInALine, 11, kPortError,
                                "disconnected: Input/output error"}),
    [](const testing::TestParamInfo<OsFaultCase>& info) { return info.param.name; });

// ---- one system call on the port fails ----------------------------------------------------

// The call the system refuses on the port (through the preloaded shim), with an error that does
// not mean the device went away: the report names the call.
struct FailingCallCase {
    const char* call;
    int callsBefore;  // calls of it on the port that succeed first
    int error;
    int exitStatus;
    const char* diagnosis;
};

void PrintTo(const FailingCallCase& c, std::ostream* os) {
    *os << c.call;
}

class FailingCalls : public PortUnderTest, public testing::WithParamInterface<FailingCallCase> {
  protected:
    void TearDown() override {
        for (const char* name : {"LD_PRELOAD", "VANTREL_FAIL_PTY", "VANTREL_FAIL_CALL",
                                 "VANTREL_FAIL_SKIP", "VANTREL_FAIL_ERRNO"}) {
            unsetenv(name);
        }
        if (asanOptions_) {
            setenv("ASAN_OPTIONS", asanOptions_->c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        PortUnderTest::TearDown();
    }
    // In a sanitized build the shim comes before the sanitizer's runtime, which must be told.
    void allowPreloadBeforeSanitizer() {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options) asanOptions_ = options;
        setenv("ASAN_OPTIONS",
               ((options ? std::string(options) + ":" : "") + "verify_asan_link_order=0").c_str(),
               1);
    }

  private:
    std::optional<std::string> asanOptions_;
};

TEST_P(FailingCalls, EndTheJobAndAreNamedInTheReport) {
    const FailingCallCase& c = GetParam();
    ASSERT_TRUE(startSimulator({}));
    // Set after the simulator started: only the command line runs with the shim.
    setenv("VANTREL_FAIL_PTY", std::filesystem::canonical(port_).c_str(), 1);
    setenv("VANTREL_FAIL_CALL", c.call, 1);
    setenv("VANTREL_FAIL_SKIP", std::to_string(c.callsBefore).c_str(), 1);
    setenv("VANTREL_FAIL_ERRNO", std::to_string(c.error).c_str(), 1);
    setenv("LD_PRELOAD", VANTREL_FAILING_CALL_SHIM, 1);
    allowPreloadBeforeSanitizer();
    // Refused before anything was sent: the logger was not touched, and the message says no more.
    const char* errorText = c.exitStatus == err::kPortNotReady ? kNotReady : kPortErrorUntouched;
    expectDiagnosis(c.exitStatus, errorText, c.diagnosis);
}

// The calls of every exchange, each failing at its first use in the job (tcgetattr: the open
// uses it once before).
INSTANTIATE_TEST_SUITE_P(
    Port, FailingCalls,
    testing::Values(
        FailingCallCase{"tcgetattr", 1, EINVAL, 11,
                        "tcgetattr failed: Invalid argument (error 22)"},
        FailingCallCase{"tcflush", 0, EINVAL, 11, "tcflush failed: Invalid argument (error 22)"},
        FailingCallCase{"write", 0, ENOBUFS, 11,
                        "write failed: No buffer space available (error 105)"},
        FailingCallCase{"tcdrain", 0, EBADF, 11, "tcdrain failed: Bad file descriptor (error 9)"},
        FailingCallCase{"read", 0, EINVAL, 11, "read failed: Invalid argument (error 22)"},
        // Refused while the port is set up: it cannot be opened.
        FailingCallCase{"tcsetattr", 0, EINVAL, 10, "cannot be configured: Invalid argument"}),
    [](const testing::TestParamInfo<FailingCallCase>& info) { return info.param.call; });

// ---- the worker on a real port ------------------------------------------------------------

// A pseudo-terminal whose far end the test plays: the worker opens the terminal like any port.
class FarEnd {
  public:
    FarEnd() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = ::ptsname(master_);
        }
    }
    ~FarEnd() { hangUp(); }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& path() const { return path_; }
    // Waits (real time, generously) until `n` characters came from the program.
    std::string receive(size_t n) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0 || !(entry.revents & POLLIN)) continue;
            char chunk[256];
            const ssize_t count = ::read(master_, chunk, std::min(sizeof chunk, n - got.size()));
            if (count > 0) got.append(chunk, static_cast<size_t>(count));
        }
        return got;
    }
    void send(const std::string& text) {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void hangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string path_;
};

// Sends one data line and waits for its echo.
class OneLineWorker : public TCommThread {
  public:
    static inline const std::string kLine = [] {
        FlashBuffer record;
        uint8_t data[64];
        for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i);
        record.setRecord(64, 0x0010, 0, data);
        recordToLine(record);
        return record.FlashLine;
    }();

  protected:
    JobEnding process() override {
        transferLine(kLine, 64, true);
        return JobEnding::completed;
    }
};

struct WorkerRun {
    std::vector<Notification> posts;
    PortDiagnostics diagnostics;
};

// Runs one job on the real port `path` in real time; `duringJob` plays the far end meanwhile.
WorkerRun runOnRealPort(TCommThreadClass worker, const std::string& path,
                        const std::function<void()>& duringJob = {}) {
    auto queue = std::make_shared<NotificationQueue>();
    auto diagnostics = std::make_shared<PortDiagnostics>();
    WorkerEnvironment env;
    env.diagnostics = diagnostics;
    env.job = std::make_shared<JobContext>(JobSettings{});
    TCommThread::Create(worker, queue, TCmd::tCMD0, path, env);
    if (duringJob) duringJob();
    WorkerRun run;
    Notification n;
    while (queue->waitPop(n, 60000)) {
        run.posts.push_back(n);
        if (testing_support::isFinal(n)) break;
    }
    EXPECT_TRUE(TCommThread::waitForWorkers(60000));
    run.diagnostics = *diagnostics;  // written before the final notification
    return run;
}

TEST(PortHangUp, InTheMiddleOfAnAnswerLineEndsWith11AndSaysDisconnected) {
    FarEnd logger;
    ASSERT_FALSE(logger.path().empty());
    const std::string& line = OneLineWorker::kLine;
    const WorkerRun run = runOnRealPort(&workerOf<OneLineWorker>, logger.path(), [&] {
        logger.receive(2 * 8 + line.size());  // the two wake-up frames, then the line
        logger.send(line.substr(0, line.size() / 2));
        std::this_thread::sleep_for(50ms);
        logger.hangUp();
    });
    EXPECT_EQ(run.posts, (std::vector<Notification>{{kind::kError, err::kPortIo}}));
    EXPECT_TRUE(run.diagnostics.disconnected);
    EXPECT_EQ(describePortFailure(err::kPortIo, run.diagnostics),
              "disconnected: Input/output error");
}

// The update, with a signal at the worker thread every millisecond while it talks to the
// logger. The handler is installed without SA_RESTART, so every wait in progress returns EINTR.
class SignalledUpdate : public TVantrelCommThread {
  public:
    static inline std::atomic<int> delivered{0};

    // Interrupts the worker thread while its procedure runs; stops when it is over.
    static void pester(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            {
                std::lock_guard lock(mutex_);
                if (running_) ::pthread_kill(thread_, SIGUSR1);
            }
            std::this_thread::sleep_for(1ms);
        }
    }

  protected:
    JobEnding process() override {
        setRunning(true);
        struct StopSignals {
            ~StopSignals() { setRunning(false); }
        } stopSignals;
        return TVantrelCommThread::process();
    }

  private:
    // The thread is signalled only while `running_`, which it clears itself before it ends.
    static void setRunning(bool running) {
        std::lock_guard lock(mutex_);
        thread_ = ::pthread_self();
        running_ = running;
    }
    static inline std::mutex mutex_;
    static inline pthread_t thread_{};
    static inline bool running_ = false;
};

class SignalsDuringReads : public SettingsReset {};

TEST_F(SignalsDuringReads, DoNotDisturbTheUpdate) {
    struct sigaction action {};
    action.sa_handler = [](int) { ++SignalledUpdate::delivered; };
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &action, &previous);

    auto logger = makeLogger();
    sim::PtyServer server(logger);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.serve(stop); });
    std::thread pest([&] { SignalledUpdate::pester(stop); });

    const WorkerRun run = runOnRealPort(&workerOf<SignalledUpdate>, server.slavePath());
    stop = true;
    pest.join();
    serving.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_FALSE(run.posts.empty());
    EXPECT_EQ(run.posts.back(), (Notification{kind::kDone, 0}));
    EXPECT_FALSE(run.diagnostics.disconnected);
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));
    EXPECT_GT(SignalledUpdate::delivered.load(), 100) << "signals that reached the worker";
}

}  // namespace
}  // namespace vantrel
