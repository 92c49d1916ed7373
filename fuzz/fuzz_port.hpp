#pragma once
// A serial port whose far end is the fuzzer, in virtual time, and a job that runs on it.
//
// Every read takes one control byte from the fuzz input; the byte picks how the answer is
// made (the table kAnswerMakers), some makers take further bytes. A read that gets fewer bytes
// than it asked for costs its full timeout on the virtual clock. When the input is used up the
// logger falls silent, so that every job ends after a bounded number of exchanges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    std::vector<uint8_t> take(size_t n) {
        std::vector<uint8_t> bytes;
        while (bytes.size() < n && !exhausted()) bytes.push_back(next());
        return bytes;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FuzzPort : public SerialPort {
  public:
    FuzzPort(FuzzInput& input, std::shared_ptr<VirtualClock> clock)
        : input_(input), clock_(std::move(clock)) {}

    bool clearError() override { return !hungUp_; }
    bool purge() override { return !hungUp_; }
    bool write(const uint8_t* data, size_t n, size_t& written) override {
        written = 0;
        if (hungUp_) return false;
        lastWritten_.assign(data, data + n);
        written = n;
        return true;
    }
    bool read(uint8_t* data, size_t n, size_t& got) override {
        got = 0;
        if (hungUp_) return false;
        std::vector<uint8_t> answer;
        if (!input_.exhausted()) {
            const uint8_t control = input_.next();
            const auto& maker = kAnswerMakers[control % std::size(kAnswerMakers)];
            answer = (this->*maker)(n);
            if (hungUp_) return false;
        }
        got = std::min(n, answer.size());
        std::copy_n(answer.begin(), got, data);
        if (got < n) clock_->advance(readTimeoutMs(n));
        return true;
    }
    bool hungUp() const override { return hungUp_; }

  private:
    using Bytes = std::vector<uint8_t>;
    using AnswerMaker = Bytes (FuzzPort::*)(size_t wanted);

    // What was written, sent back.
    Bytes echo(size_t) { return lastWritten_; }
    // As many raw bytes as the next byte says.
    Bytes raw(size_t) { return input_.take(input_.next()); }
    // Seven bytes and their CRC-8: a frame the check cannot tell from a real one.
    Bytes frame(size_t) {
        Bytes bytes = input_.take(protocol::kFrameSize - 1);
        bytes.resize(protocol::kFrameSize, 0);
        wire::sealFrame(bytes.data());
        return bytes;
    }
    // A status frame with the next byte as byte 1, as the format steps and polls get.
    Bytes status(size_t) {
        Bytes bytes(protocol::kFrameSize, 0);
        bytes[1] = input_.next();
        wire::sealFrame(bytes.data());
        return bytes;
    }
    // A well-formed record line with as many data bytes as the read asks for.
    Bytes record(size_t wanted) {
        const size_t count = wanted >= kMinLineLength ? (wanted - kMinLineLength) / 2 : 0;
        Bytes data = input_.take(std::min<size_t>(count, kMaxRecordData));
        data.resize(std::min<size_t>(count, kMaxRecordData), 0);
        FlashBuffer buffer;
        buffer.setRecord(static_cast<uint8_t>(data.size()), 0, protocol::kDataType, data.data());
        recordToLine(buffer);
        return Bytes(buffer.FlashLine.begin(), buffer.FlashLine.end());
    }
    // The echo with one byte changed; a record line gets its checksum made right again, so
    // that only the comparison with the line sent can tell.
    Bytes changedEcho(size_t) {
        Bytes bytes = lastWritten_;
        const uint8_t at = input_.next();
        const uint8_t value = input_.next();
        if (bytes.empty()) return bytes;
        bytes[at % bytes.size()] = value;
        if (bytes.size() >= kMinLineLength && bytes[0] == ':')
            wire::sealLine(bytes.data(), bytes.size());
        return bytes;
    }
    // The first part of the echo.
    Bytes shortEcho(size_t) {
        Bytes bytes = lastWritten_;
        bytes.resize(input_.next() % (bytes.size() + 1));
        return bytes;
    }
    Bytes silence(size_t) { return {}; }
    Bytes hangUp(size_t) {
        hungUp_ = true;
        return {};
    }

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
    std::shared_ptr<VirtualClock> clock_;
    Bytes lastWritten_;
    bool hungUp_ = false;
};

inline bool isFinal(const Notification& n) {
    return n.kind == kind::kDone || n.kind == kind::kError || n.kind == kind::kLinkFailure;
}

// Wraps the job's port, e.g. to watch what goes over it.
using PortWrapper = std::function<PortHandle(PortHandle)>;

// Runs one job of `worker` against the fuzz input and returns what it posted. The job runs on
// the calling thread, through the same code as a thread's. Aborts when the job breaks the rules
// every job keeps: it posts exactly one final notification as its last, and never ends with
// the generic failure of an unexpected exception.
inline std::vector<Notification> runFuzzJob(TCommThreadClass worker, FuzzInput& input,
                                            const PortWrapper& wrap = {}) {
    auto clock = std::make_shared<VirtualClock>();
    auto queue = std::make_shared<NotificationQueue>();
    WorkerEnvironment env;
    env.clock = clock;
    env.openPort = [&input, clock, wrap](const std::string&, uint32_t,
                                         PortOpenResult*) -> PortHandle {
        PortHandle port = std::make_unique<FuzzPort>(input, clock);
        return wrap ? wrap(std::move(port)) : std::move(port);
    };
    TCommThread::RunHere(worker, queue, TCmd::tCMD0, "fuzz", env);

    std::vector<Notification> posts;
    Notification n;
    while (queue->tryPop(n)) posts.push_back(n);
    const auto finals = std::count_if(posts.begin(), posts.end(), isFinal);
    if (finals != 1 || !isFinal(posts.back())) std::abort();
    if (posts.back() == Notification{kind::kError, 0}) std::abort();
    return posts;
}

// The fuzz input of the job running now, for workers whose own requests come from it too.
inline FuzzInput*& currentInput() {
    static FuzzInput* input = nullptr;
    return input;
}

// A worker target's whole execution: one job of Worker on the input's bytes.
template <class Worker>
std::vector<Notification> fuzzJob(FuzzBytes bytes, const PortWrapper& wrap = {}) {
    FuzzInput input(bytes.data(), bytes.size());
    currentInput() = &input;
    std::vector<Notification> posts = runFuzzJob(&workerOf<Worker>, input, wrap);
    currentInput() = nullptr;
    return posts;
}

}  // namespace vantrel::fuzz
