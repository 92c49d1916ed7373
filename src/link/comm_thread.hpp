#pragma once
// The communication worker: one per update job, on its own thread. It owns the serial
// port for the job, runs the device procedure and posts exactly one final notification
// (0 done, 10 error, 13 link failure) after the port is closed. It deletes itself.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/clock.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"
#include "link/job_control.hpp"
#include "link/job_ending.hpp"
#include "link/notifications.hpp"
#include "link/serial_port.hpp"

namespace vantrel {

// The kind of job the front end asked for; handed back in the final notifications.
enum class TCmd : uint8_t { tCMD0 = 0, tCMD1 = 1, tCMD2 = 2, tCMD_TEST = 3 };

constexpr int kMaxAttempts = 5;
constexpr int kRetryPauseMs = 100;   // between two attempts of one exchange
constexpr int kWakeupPauseMs = 100;  // after each of the two all-zero frames
constexpr int kCancelPollMs = 100;   // a long wait looks at the cancel flag this often

class TCommThread;
// The class of worker that jobs create.
using TCommThreadClass = std::unique_ptr<TCommThread> (*)();

template <class Worker>
std::unique_ptr<TCommThread> workerOf() {
    return std::make_unique<Worker>();
}

// What a worker runs: its class, its job, the clock for its waits and the way it opens its port.
// The defaults are the real clock and the platform's serial port; the class and the job are the
// front end's to give (make() refuses a job without either). The job is the device procedure's
// context for it, of which the link reads only the control.
struct WorkerEnvironment {
    TCommThreadClass workerClass = nullptr;
    std::shared_ptr<JobControl> job;
    std::shared_ptr<Clock> clock = realClock();
    std::function<PortHandle(const std::string&, uint32_t, PortOpenResult*)> openPort =
        [](const std::string& name, uint32_t baud, PortOpenResult* why) {
            return openComPort(name, baud, why);
        };
    // Filled with the reason when the port could not be opened (code 10); may be null.
    std::shared_ptr<PortOpenResult> openFailure;
    // Cleared when the job starts; says why the port could not be opened (code 10) or that the
    // device went away (code 11). May be null.
    std::shared_ptr<PortDiagnostics> diagnostics;
    // The round trip the port measured, in ms (-1: no network), after every line; may be null.
    std::shared_ptr<std::atomic<int>> roundTripMs;
};

class TCommThread {
  public:
    TCommThread() = default;
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;
    virtual ~TCommThread();

    // Starts a job of the environment's worker class: the fields are set, then the thread runs
    // at once. The worker frees itself when it is done; the caller keeps nothing of it.
    static void Create(std::shared_ptr<NotificationReceiver> hWindow, TCmd cmd,
                       const std::string& sPort, WorkerEnvironment env = {});
    // The same with `workerClass` in place of the environment's.
    static void Create(TCommThreadClass workerClass, std::shared_ptr<NotificationReceiver> hWindow,
                       TCmd cmd, const std::string& sPort, WorkerEnvironment env = {});
    // The same job on the calling thread, returning when it has ended: no thread is started
    // (the fuzz targets run thousands of jobs a second through the one code path).
    static void RunHere(TCommThreadClass workerClass, std::shared_ptr<NotificationReceiver> hWindow,
                        TCmd cmd, const std::string& sPort, WorkerEnvironment env = {});

    // Number of workers whose thread has not finished yet.
    static int runningWorkers();
    // Waits up to timeoutMs (real time) for every worker to finish; true when none runs.
    static bool waitForWorkers(int timeoutMs);

  protected:
    // The device procedure; empty here. It returns how the job ended when nothing failed and
    // raises EOrv for a failure.
    virtual JobEnding process() { return JobEnding::completed; }
    virtual JobEnding execProcess() { return process(); }

    void setProgress(int32_t pos, int32_t total);
    void resetProgress() { FnProgres = 0; }
    void closePort();
    void post(uint32_t kind, int32_t value);
    void sleepMs(int64_t ms) { env_.clock->sleepMs(ms); }
    // A wait that a cancel cuts short (EOrv 20): the flag is looked at every kCancelPollMs.
    void sleepCancellable(int64_t ms);
    // From here on a cancel no longer stops the job (for a step that must not be left halfway).
    void ignoreCancel() { cancelIgnored_ = true; }
    bool cancelRequested() const { return !cancelIgnored_ && env_.job->cancel.load(); }
    // The job as its front end made it: the device procedure finds its context there.
    JobControl& jobControl() const { return *env_.job; }

    // Ends the exchange because a serial call failed (EOrv 11): the error carries the link's
    // name for the step, the diagnostics the system call's own and its error.
    [[noreturn]] void portCallFailed(const char* step, const PortCall& call);
    // The start of every attempt: the device's error state cleared, what came unasked dropped.
    void clearAndPurge();
    // One frame attempt with the frame in FTxBuffer; see command().
    bool sendFrame(bool wantAnswer);
    // Builds a frame and makes up to five attempts; every failure raises EOrv.
    bool command(bool wantAnswer, uint8_t cmd, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0,
                 uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0);
    // Tells the front end the round trip the port has measured so far.
    void shareRoundTrip();
    // One line attempt; reads and checks an answer of `answerBytes` data bytes when not 0.
    bool sendLine(const std::string& line, uint8_t answerBytes);
    // Up to five attempts of sendLine; after the fifth failure EOrv 30 or false.
    bool transferLine(const std::string& line, uint8_t answerBytes, bool raiseOnFailure);
    // transferLine for a line the caller has decoded itself (lineToRecord): an answer that
    // repeats it exactly is sealed as the line is and is not decoded again. A data line's echo
    // is such an answer, and decoding it was half the work of writing the line.
    bool transferDecodedLine(const std::string& line, uint8_t answerBytes, bool raiseOnFailure);
    // The answer characters of the last line exchange.
    void getAnswer(std::string& answer) const;

    TCmd FCmd = TCmd::tCMD0;
    std::array<uint8_t, protocol::kBufferSize> FTxBuffer{};
    std::array<uint8_t, protocol::kBufferSize> FRxBuffer{};
    int32_t FRxCnt = 0;
    std::shared_ptr<NotificationReceiver> FhWindow;
    std::string FsPort;
    PortHandle FhPort;
    int32_t FnProgres = 0;
    FlashBuffer flash;  // this worker's record codec buffers

  private:
    // The thread body: open, two all-zero frames, the procedure, close, one final post.
    void Execute();
    JobEnding runJob();
    // Posts the job's one final notification, unless it went already; a fault's words go into
    // the diagnostics first. Never throws: it runs where nothing could catch.
    void postFinal(Notification ending, const std::string& fault = {}) noexcept;
    // A worker on its thread, counted among the running ones from its making to its end. Its
    // end posts the generic failure for a worker that did not post its final notification.
    struct WorkerRun {
        explicit WorkerRun(std::unique_ptr<TCommThread> worker);
        WorkerRun(const WorkerRun&) = delete;
        WorkerRun& operator=(const WorkerRun&) = delete;
        ~WorkerRun();
        std::unique_ptr<TCommThread> worker;
        // What the generic failure says when the worker posted no final notification.
        const char* unreported = "the worker ended without its final notification";
    };
    // A worker of the environment's class with the job's fields set, ready to Execute.
    static std::unique_ptr<TCommThread> make(std::shared_ptr<NotificationReceiver> hWindow,
                                             TCmd cmd, const std::string& sPort,
                                             WorkerEnvironment env);

    WorkerEnvironment env_;
    bool cancelIgnored_ = false;
    bool finalPosted_ = false;
    PortCall failedCall_;  // the serial call that ended the job with code 11, if one did
    const std::string* decodedLine_ = nullptr;  // the line transferDecodedLine is sending
};

}  // namespace vantrel
