#include "link/comm_thread.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "link/eorv.hpp"
#include "link/thread_start.hpp"
#include "link/wire.hpp"

namespace vantrel {

namespace {

// Live workers, so that a program can wait for its job before it ends.
struct WorkerCount {
    // Held for each read and write of running.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

WorkerCount& workerCount() {
    // Never destroyed: a worker still ending while the program exits (its front end waited for
    // it in vain) must not find the count gone.
    static WorkerCount* const count = new WorkerCount;
    return *count;
}

}  // namespace

TCommThread::~TCommThread() = default;

std::unique_ptr<TCommThread> TCommThread::make(std::shared_ptr<NotificationReceiver> hWindow,
                                               TCmd cmd, const std::string& sPort,
                                               WorkerEnvironment env) {
    // A job runs with the settings and the firmware it was given, never with made-up ones.
    if (!env.job) throw std::invalid_argument("a worker needs its job's context");
    if (!env.workerClass) throw std::invalid_argument("a worker needs its class");
    std::unique_ptr<TCommThread> worker = env.workerClass();
    worker->FhWindow = std::move(hWindow);
    worker->FCmd = cmd;
    worker->FsPort = sPort;
    worker->env_ = std::move(env);
    return worker;
}

void TCommThread::RunHere(TCommThreadClass workerClass,
                          std::shared_ptr<NotificationReceiver> hWindow, TCmd cmd,
                          const std::string& sPort, WorkerEnvironment env) {
    env.workerClass = workerClass;
    // Returns when the job has ended, and the worker is freed with this statement. waitForWorkers
    // doesn't see such a job.
    make(std::move(hWindow), cmd, sPort, std::move(env))->Execute();
}

void TCommThread::Create(TCommThreadClass workerClass,
                         std::shared_ptr<NotificationReceiver> hWindow, TCmd cmd,
                         const std::string& sPort, WorkerEnvironment env) {
    env.workerClass = workerClass;
    Create(std::move(hWindow), cmd, sPort, std::move(env));
}

void TCommThread::Create(std::shared_ptr<NotificationReceiver> hWindow, TCmd cmd,
                         const std::string& sPort, WorkerEnvironment env) {
    auto run = std::make_shared<WorkerRun>(make(std::move(hWindow), cmd, sPort, std::move(env)));
    // The run goes with the thread's function: it ends where the thread ends, or here when no
    // thread could be started; either way its end is counted and reported.
    const std::shared_ptr<WorkerRun> ours = run;
    const bool started = startDetachedThread([run = std::move(run)]() mutable {
        run->worker->Execute();
        run.reset();
    });
    if (!started) ours->unreported = "the system could not start a thread for the job";
}

TCommThread::WorkerRun::WorkerRun(std::unique_ptr<TCommThread> w) : worker(std::move(w)) {
    std::lock_guard lock(workerCount().mutex);
    ++workerCount().running;
}

TCommThread::WorkerRun::~WorkerRun() {
    // A job whose worker ended without its final notification (it never ran, or its end was
    // cut short) still ends for the front end: with the failure that has no code of its own.
    worker->postFinal({kind::kError, 0}, unreported);
    worker.reset();
    auto& count = workerCount();
    std::lock_guard lock(count.mutex);
    --count.running;
    count.changed.notify_all();
}

int TCommThread::runningWorkers() {
    std::lock_guard lock(workerCount().mutex);
    return workerCount().running;
}

bool TCommThread::waitForWorkers(int timeoutMs) {
    auto& count = workerCount();
    std::unique_lock lock(count.mutex);
    // True at once when nothing runs; false when a job is still running at the timeout.
    return count.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.running == 0; });
}

void TCommThread::post(uint32_t kind, int32_t value) {
    if (FhWindow) FhWindow->post(kind, value);
}

void TCommThread::Execute() {
    const auto cmdValue = static_cast<int32_t>(FCmd);
    Notification ending{kind::kDone, cmdValue};
    std::string fault;
    try {
        ending = finalNotification(runJob(), cmdValue);
    } catch (const EOrv& e) {
        ending = e.iException == err::kNoAnswer ? Notification{kind::kLinkFailure, cmdValue}
                                                : Notification{kind::kError, e.iException};
    } catch (const std::exception& e) {
        // Any other failure still ends the job with one final notification, the generic one,
        // so that the front end never waits for a job that is gone.
        ending = {kind::kError, 0};
        fault = e.what();
    } catch (...) {
        ending = {kind::kError, 0};
        fault = "an exception of an unknown kind";
    }
    postFinal(ending, fault);
}

void TCommThread::postFinal(Notification ending, const std::string& fault) noexcept {
    if (finalPosted_) return;
    try {
        if (!fault.empty() && env_.diagnostics) env_.diagnostics->internalFault = fault;
        post(ending.kind, ending.value);
        finalPosted_ = true;
    } catch (...) {
        // Nothing is left to tell it with: the receiver itself failed.
    }
}

JobEnding TCommThread::runJob() {
    if (env_.diagnostics) *env_.diagnostics = {};
    PortOpenResult why;
    FhPort = env_.openPort(FsPort, kLinkBaud, &why);
    if (!FhPort) {
        if (env_.openFailure) *env_.openFailure = why;
        if (env_.diagnostics) env_.diagnostics->openFailure = why;
        throw EOrv(err::kPortNotReady);
    }
    struct ClosePortOnExit {
        TCommThread* self;
        ~ClosePortOnExit() { self->closePort(); }
    } closeOnExit{this};

    try {
        resetProgress();
        for (int i = 0; i < 2; ++i) {
            command(false, protocol::kCmdZeroFrame);
            sleepMs(kWakeupPauseMs);
        }
        return execProcess();
    } catch (const EOrv& e) {
        // Asked while the port is still open; the handler posts the final notification later.
        if (e.iException == err::kPortIo && env_.diagnostics && FhPort) {
            PortDiagnostics& said = *env_.diagnostics;
            said.disconnected = FhPort->hungUp();
            said.systemError = failedCall_.systemError;
            if (said.systemError == 0) said.systemError = FhPort->lastError();
            if (failedCall_.failedCall) said.failedCall = failedCall_.failedCall;
            said.detail = FhPort->failureDetail();
        }
        if (e.iException == err::kNoAnswer && env_.diagnostics && FhPort) {
            env_.diagnostics->roundTripMs = FhPort->roundTripMs();
        }
        throw;
    }
}

void TCommThread::sleepCancellable(int64_t ms) {
    // Sleeps in slices, so a cancel is noticed after one slice at the latest. With slices of 100
    // ms, a wait of 250 ms would become 100, 100 and 50.
    for (int64_t left = ms; left > 0; left -= kCancelPollMs) {
        if (cancelRequested()) throw EOrv(err::kCancelled);
        sleepMs(std::min<int64_t>(left, kCancelPollMs));
    }
    // Catches a cancel that came during the last slice, and one already pending when ms is zero or
    // less.
    if (cancelRequested()) throw EOrv(err::kCancelled);
}

void TCommThread::closePort() {
    if (FhPort) closeComPort(FhPort);
    // With the pointer cleared, a second call does nothing.
    FhPort.reset();
}

void TCommThread::setProgress(int32_t pos, int32_t total) {
    int64_t value = 0;
    if (total != 0) {
        // The product is taken in 32 bits (it wraps as it always has); the quotient in 64 bits
        // so that no division can trap.
        const auto product = static_cast<int32_t>(static_cast<uint32_t>(pos) * 99u);
        // Position 50 of 200 gives 4950 / 200 = 24. A total of 0 skips the division and counts as
        // 0.
        value = int64_t{product} / total;
    }
    // Bounds a negative quotient from a wrapped product as well as a position beyond the total; 99
    // is the highest value posted.
    value = std::clamp<int64_t>(value, 0, 99);
    // Only a changed value is posted, which spares the receiver repeated notifications.
    if (value != FnProgres) {
        FnProgres = static_cast<int32_t>(value);
        post(kind::kProgress, FnProgres);
    }
}

void TCommThread::portCallFailed(const char* step, const PortCall& call) {
    failedCall_ = call;
    throw EOrv(err::kPortIo, step);
}

void TCommThread::clearAndPurge() {
    if (const PortCall call = FhPort->clearError(); !call.ok()) {
        portCallFailed("ClearCommError", call);
    }
    if (const PortCall call = FhPort->purge(); !call.ok()) portCallFailed("PurgeComm", call);
}

bool TCommThread::sendFrame(bool wantAnswer) {
    clearAndPurge();
    const PortCall written = FhPort->write(FTxBuffer.data(), protocol::kFrameSize);
    if (!written.ok()) portCallFailed("WriteFile", written);
    if (written.moved < protocol::kFrameSize) return false;
    if (!wantAnswer) return true;
    const PortCall got = FhPort->read(FRxBuffer.data(), protocol::kFrameSize);
    if (!got.ok()) portCallFailed("ReadFile", got);
    if (got.moved < protocol::kFrameSize) return false;
    if (!wire::frameSealed(FRxBuffer.data())) return false;
    if (FRxBuffer[0] & protocol::kStatusException)
        throw EOrv(err::kLoggerException, "ORV Exception!");
    return true;
}

bool TCommThread::command(bool wantAnswer, uint8_t cmd, uint8_t b1, uint8_t b2, uint8_t b3,
                          uint8_t b4, uint8_t b5, uint8_t b6) {
    if (cmd == protocol::kCmdZeroFrame) {
        // This frame goes out as plain zeros, with neither the command flag nor a seal.
        std::fill_n(FTxBuffer.begin(), protocol::kFrameSize, uint8_t{0});
    } else {
        FTxBuffer[0] = static_cast<uint8_t>(cmd | protocol::kCommandFlag);
        const uint8_t operands[6] = {b1, b2, b3, b4, b5, b6};
        std::copy(std::begin(operands), std::end(operands), FTxBuffer.begin() + 1);
        wire::sealFrame(FTxBuffer.data());
    }
    // The frame is built once and each attempt sends the same bytes. The pause falls between
    // attempts, not after the last, and a cancel is checked before each one.
    for (int attempt = 1;; ++attempt) {
        if (cancelRequested()) throw EOrv(err::kCancelled);
        if (sendFrame(wantAnswer)) return true;
        if (attempt == kMaxAttempts) throw EOrv(err::kNoAnswer);
        sleepMs(kRetryPauseMs);
    }
}

bool TCommThread::sendLine(const std::string& line, uint8_t answerBytes) {
    FRxCnt = 0;
    clearAndPurge();
    // Both lengths are held in 8 bits, as the bootloader's lines never exceed 139 characters.
    const auto txCnt = static_cast<uint8_t>(line.size());
    const auto rxCnt = static_cast<uint8_t>(2 * answerBytes + 11);
    const PortCall written = FhPort->write(reinterpret_cast<const uint8_t*>(line.data()), txCnt);
    if (!written.ok()) portCallFailed("WriteFile", written);
    if (written.moved < txCnt) throw EOrv(err::kPortIo, "WriteFile <> txCnt");
    if (answerBytes == 0) return true;
    const PortCall got = FhPort->read(FRxBuffer.data(), rxCnt);
    if (!got.ok()) portCallFailed("ReadFile", got);
    FRxCnt = rxCnt;
    if (got.moved < rxCnt) return false;
    const std::string_view answer(reinterpret_cast<const char*>(FRxBuffer.data()), rxCnt);
    if (decodedLine_ && answer == *decodedLine_) return true;
    // The pairs after the colon must be hex and add up to 0 with their checksum; a
    // character that is no hex digit makes the attempt fail like a bad checksum.
    return wire::lineSealed(answer);
}

void TCommThread::shareRoundTrip() {
    // The number stands alone and no other data is published with it, so relaxed order is enough.
    if (env_.roundTripMs) env_.roundTripMs->store(FhPort->roundTripMs(), std::memory_order_relaxed);
}

bool TCommThread::transferLine(const std::string& line, uint8_t answerBytes, bool raiseOnFailure) {
    for (int attempt = 1;; ++attempt) {
        if (cancelRequested()) throw EOrv(err::kCancelled);
        if (sendLine(line, answerBytes)) {
            shareRoundTrip();
            return true;
        }
        if (attempt == kMaxAttempts) {
            // The flag covers only exhausted attempts; a cancel or a port error throws either way.
            if (raiseOnFailure) throw EOrv(err::kNoAnswer);
            return false;
        }
        sleepMs(kRetryPauseMs);
    }
}

bool TCommThread::transferDecodedLine(const std::string& line, uint8_t answerBytes,
                                      bool raiseOnFailure) {
    // This points to the caller's string, so it must be cleared before returning. Otherwise a
    // later transferLine would compare its answer with a string that may be gone.
    decodedLine_ = &line;
    struct Forget {  // also when the transfer raises
        const std::string*& line;
        ~Forget() { line = nullptr; }
    } forget{decodedLine_};
    return transferLine(line, answerBytes, raiseOnFailure);
}

void TCommThread::getAnswer(std::string& answer) const {
    const auto count = static_cast<uint8_t>(FRxCnt);
    answer.assign(reinterpret_cast<const char*>(FRxBuffer.data()), count);
}

}  // namespace vantrel
