#pragma once
// Worker notifications: (kind, value) pairs posted by the worker to its receiver,
// in order, without waiting for it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vantrel {

namespace kind {
constexpr uint32_t kDone = 0;               // value: the job's command
constexpr uint32_t kProgress = 1;           // value: 0..99
constexpr uint32_t kError = 10;             // value: error code, 0 for a failure without one
constexpr uint32_t kProgrammingError = 11;  // value: index of the line whose echo differed
constexpr uint32_t kConversionError = 12;   // value: index of the line that does not decode
constexpr uint32_t kLinkFailure = 13;       // value: the job's command; the job is repeated
constexpr uint32_t kClass = 20;
constexpr uint32_t kVersion = 21;
constexpr uint32_t kPlatform = 22;
constexpr uint32_t kPrint = 23;
constexpr uint32_t kInfo = 24;
constexpr uint32_t kUpdateClass = 25;
constexpr uint32_t kUpdateStart = 26;  // value: the job's command
constexpr uint32_t kCheckSource = 27;  // value: firmware source under test
constexpr uint32_t kFormat = 31;
constexpr uint32_t kVectorTable = 40;  // 0 saved, 1 programmed
constexpr uint32_t kFinishSent = 41;   // 0: the finish request went out, the logger restarts
// An image whose header passed is not written: value the source; its header names another
// bootloader generation than the logger's (42), or a line lies outside the logger's memory
// (43, value the line index).
constexpr uint32_t kOtherGeneration = 42;
constexpr uint32_t kOutsideMemory = 43;
// The logger was asked to start its application again and answered as it (value its version).
constexpr uint32_t kLeftRunning = 44;
constexpr uint32_t kBlid = 102;
}  // namespace kind

struct Notification {
    uint32_t kind = 0;
    int32_t value = 0;
    bool operator==(const Notification&) const = default;
};

// Where a worker posts. post() must not block and must keep the order of posts.
class NotificationReceiver {
  public:
    virtual ~NotificationReceiver() = default;
    virtual void post(uint32_t kind, int32_t value) = 0;
};

// A thread-safe mailbox. The owner takes notifications out on its own thread; an optional
// wake-up call tells it that one arrived. After close() later posts are dropped, so a worker
// that outlives its window never reaches it.
class NotificationQueue : public NotificationReceiver {
  public:
    void post(uint32_t kind, int32_t value) override;
    void close();
    // Called on the posting thread after each accepted post, under the queue's lock: it must
    // not block and must not call back into the queue.
    void setWakeup(std::function<void()> wakeup);
    bool tryPop(Notification& out);
    // Waits up to timeoutMs of real time; false when nothing arrived.
    bool waitPop(Notification& out, int timeoutMs);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Notification> queue_;
    std::function<void()> wakeup_;
    bool closed_ = false;
};

}  // namespace vantrel
