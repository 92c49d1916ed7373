#pragma once
// The worker's waits go through a Clock so tests can run them in virtual time.
#include <atomic>
#include <cstdint>
#include <memory>

namespace vantrel {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale.
    virtual int64_t nowMs() = 0;
    virtual void sleepMs(int64_t ms) = 0;
};

// The real monotonic clock.
std::shared_ptr<Clock> realClock();

// Virtual time: sleeping advances the time at once. Thread-safe.
class VirtualClock : public Clock {
  public:
    int64_t nowMs() override;
    void sleepMs(int64_t ms) override;
    void advance(int64_t ms) { sleepMs(ms); }

  private:
    std::atomic<int64_t> now_{0};
};

}  // namespace vantrel
