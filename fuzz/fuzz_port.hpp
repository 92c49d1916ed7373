#pragma once
// A serial port whose far end is the fuzzer, in virtual time, and a job that runs on it.
//
// Every read takes one control byte from the fuzz input; the byte picks how the answer is
// made (the table kAnswerMakers), some makers take further bytes. A read that gets fewer bytes
// than it asked for costs its full timeout on the virtual clock. When the input is used up the
// logger falls silent, so that every job ends after a bounded number of exchanges.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "fuzz/fuzz_entry.hpp"
#include "link/clock.hpp"
#include "link/comm_thread.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"
#include "link/notifications.hpp"
#include "link/serial_port.hpp"
#include "link/wire.hpp"

namespace vantrel::fuzz {

// The fuzz input, consumed from the front.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return pos_ >= size_; }
    // The next byte, 0 past the end.
    uint8_t next() { return exhausted() ? 0 : data_[pos_++]; }
    // Copies up to n bytes to `to`; returns how many there were.
    size_t take(size_t n, uint8_t* to) {
        const size_t count = std::min(n, size_ - pos_);
        std::copy_n(data_ + pos_, count, to);
        pos_ += count;
        return count;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FuzzPort : public SerialPort {
  public:
    FuzzPort(FuzzInput& input, VirtualClock& clock) : input_(input), clock_(clock) {}

    PortCall clearError() override { return hungUp_ ? gone("clear") : PortCall::done(); }
    PortCall purge() override { return hungUp_ ? gone("purge") : PortCall::done(); }
    PortCall write(const uint8_t* data, size_t n) override {
        if (hungUp_) return gone("write");
        lastWritten_.size = std::min(n, kMaxBytes);
        std::copy_n(data, lastWritten_.size, lastWritten_.bytes.begin());
        return PortCall::done(n);
    }
    PortCall read(uint8_t* data, size_t n) override {
        if (hungUp_) return gone("read");
        answer_.size = 0;
        if (!input_.exhausted()) {
            const uint8_t control = input_.next();
            const auto& maker = kAnswerMakers[control % std::size(kAnswerMakers)];
            (this->*maker)(n);
            if (hungUp_) return gone("read");
        }
        const size_t got = std::min(n, answer_.size);
        std::copy_n(answer_.bytes.begin(), got, data);
        if (got < n) clock_.advance(readTimeoutMs(n));
        return PortCall::done(got);
    }
    static PortCall gone(const char* call) { return PortCall::failed(call, 0); }
    bool hungUp() const override { return hungUp_; }

  private:
    // Longer than any line or raw answer (a length byte); a longer write is echoed cut short.
    static constexpr size_t kMaxBytes = 256;
    struct Bytes {
        std::array<uint8_t, kMaxBytes> bytes{};
        size_t size = 0;

        // Copies the bytes in use only: most answers are a few bytes of the 256.
        void copyFrom(const Bytes& other) {
            size = other.size;
            std::copy_n(other.bytes.begin(), size, bytes.begin());
        }
        // A frame of zeros, its CRC not yet made.
        void clearFrame() {
            std::fill_n(bytes.begin(), protocol::kFrameSize, uint8_t{0});
            size = protocol::kFrameSize;
        }
    };
    // Each maker puts its answer into answer_.
    using AnswerMaker = void (FuzzPort::*)(size_t wanted);

    // What was written, sent back.
    void echo(size_t) { answer_.copyFrom(lastWritten_); }
    // As many raw bytes as the next byte says.
    void raw(size_t) { answer_.size = input_.take(input_.next(), answer_.bytes.data()); }
    // Seven bytes and their CRC-8: a frame the check cannot tell from a real one.
    void frame(size_t) {
        answer_.clearFrame();
        input_.take(protocol::kFrameSize - 1, answer_.bytes.data());
        wire::sealFrame(answer_.bytes.data());
    }
    // A status frame with the next byte as byte 1, as the format steps and polls get.
    void status(size_t) {
        answer_.clearFrame();
        answer_.bytes[1] = input_.next();
        wire::sealFrame(answer_.bytes.data());
    }
    // A well-formed record line with as many data bytes as the read asks for.
    void record(size_t wanted) {
        const size_t count = wanted >= kMinLineLength ? (wanted - kMinLineLength) / 2 : 0;
        const auto dataBytes = static_cast<uint8_t>(std::min<size_t>(count, kMaxRecordData));
        uint8_t data[kMaxRecordData] = {};
        input_.take(dataBytes, data);
        record_.setRecord(dataBytes, 0, protocol::kDataType, data);
        recordToLine(record_);
        answer_.size = record_.FlashLine.size();
        std::copy_n(record_.FlashLine.begin(), answer_.size, answer_.bytes.begin());
    }
    // The echo with one byte changed; a record line gets its checksum made right again, so
    // that only the comparison with the line sent can tell.
    void changedEcho(size_t) {
        answer_.copyFrom(lastWritten_);
        const uint8_t at = input_.next();
        const uint8_t value = input_.next();
        const size_t size = answer_.size;
        if (size == 0) return;
        answer_.bytes[at % size] = value;
        if (size >= kMinLineLength && answer_.bytes[0] == ':')
            wire::sealLine(answer_.bytes.data(), size);
    }
    // The first part of the echo.
    void shortEcho(size_t) {
        answer_.copyFrom(lastWritten_);
        answer_.size = input_.next() % (answer_.size + 1);
    }
    void silence(size_t) {}
    void hangUp(size_t) { hungUp_ = true; }

    // By control byte (modulo their number); fuzz/make_corpus.sh writes seeds with these.
    static constexpr AnswerMaker kAnswerMakers[] = {
        &FuzzPort::echo,         // 0
        &FuzzPort::raw,          // 1
        &FuzzPort::frame,        // 2
        &FuzzPort::status,       // 3
        &FuzzPort::record,       // 4
        &FuzzPort::changedEcho,  // 5
        &FuzzPort::shortEcho,    // 6
        &FuzzPort::silence,      // 7
        &FuzzPort::hangUp,       // 8
    };

    FuzzInput& input_;
    VirtualClock& clock_;
    Bytes lastWritten_;
    Bytes answer_;
    FlashBuffer record_;  // the record maker's codec buffers
    bool hungUp_ = false;
};

inline bool isFinal(const Notification& n) {
    return n.kind == kind::kDone || n.kind == kind::kError || n.kind == kind::kLinkFailure;
}

// Holds what the rules every job keeps need of its posts: how many were final, and the last.
class PostCheck : public NotificationReceiver {
  public:
    void post(uint32_t kind, int32_t value) override {
        last_ = {kind, value};
        if (isFinal(last_)) ++finals_;
    }
    // Aborts unless the job posted exactly one final notification, as its last, and that is not
    // the generic failure of an unexpected exception.
    void check() const {
        if (finals_ != 1 || !isFinal(last_)) std::abort();
        if (last_ == Notification{kind::kError, 0}) std::abort();
    }

  private:
    int finals_ = 0;
    Notification last_;
};

// A pointer that owns nothing, for what outlives the job that is handed it.
template <class T>
std::shared_ptr<T> notOwned(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

// Wraps the job's port, e.g. to watch what goes over it.
using PortWrapper = std::function<PortHandle(PortHandle)>;

// Runs one job of `worker` against the fuzz input. The job runs on the calling thread, through
// the same code as a thread's; what it is handed lives here, so that an execution allocates
// little beyond the worker and its port. Aborts when the job breaks the rules every job keeps
// (PostCheck).
// `job`: the job as its worker reads it (a device procedure's context; null: a bare control).
inline void runFuzzJob(TCommThreadClass worker, FuzzInput& input, const PortWrapper& wrap = {},
                       std::shared_ptr<JobControl> job = nullptr) {
    VirtualClock clock;
    PostCheck posts;
    WorkerEnvironment env;
    env.clock = notOwned<Clock>(clock);
    env.job = job ? job : std::make_shared<JobControl>();
    struct Opening {
        FuzzInput& input;
        VirtualClock& clock;
        const PortWrapper& wrap;
    } opening{input, clock, wrap};
    env.openPort = [at = &opening](const std::string&, uint32_t, PortOpenResult*) -> PortHandle {
        PortHandle port = std::make_unique<FuzzPort>(at->input, at->clock);
        return at->wrap ? at->wrap(std::move(port)) : std::move(port);
    };
    TCommThread::RunHere(worker, notOwned<NotificationReceiver>(posts), TCmd::tCMD0, "fuzz",
                         std::move(env));
    posts.check();
}

// The fuzz input of the job running now, for workers whose own requests come from it too.
inline FuzzInput*& currentInput() {
    static FuzzInput* input = nullptr;
    return input;
}

// A worker target's whole execution: one job of Worker on the input's bytes.
// `job`: as for runFuzzJob.
template <class Worker>
void fuzzJob(FuzzBytes bytes, const PortWrapper& wrap = {},
             std::shared_ptr<JobControl> job = nullptr) {
    FuzzInput input(bytes.data(), bytes.size());
    currentInput() = &input;
    runFuzzJob(&workerOf<Worker>, input, wrap, std::move(job));
    currentInput() = nullptr;
}

}  // namespace vantrel::fuzz
