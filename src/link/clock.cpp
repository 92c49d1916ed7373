/*
 * Supplies two time sources: one steady clock shared by all callers of realClock, and a virtual
 * clock whose atomic counter moves ahead by the length of each sleep instead of blocking.
 */
#include "link/clock.hpp"

#include <chrono>
#include <thread>

namespace vantrel {
namespace {

class WallClock : public Clock {
  public:
    int64_t nowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

std::shared_ptr<Clock> realClock() {
    static const auto clock = std::make_shared<WallClock>();
    return clock;
}

int64_t VirtualClock::nowMs() {
    return now_.load();
}
void VirtualClock::sleepMs(int64_t ms) {
    // Zero and negative waits are ignored, so virtual time can't be moved backwards.
    if (ms > 0) now_.fetch_add(ms);
}

}  // namespace vantrel
