/*
 * Passes notifications from posting threads to a consumer through one deque under one mutex:
 * post() appends at the back, tryPop() and waitPop() take from the front.
 */
#include "link/notifications.hpp"

#include <chrono>

namespace vantrel {

void NotificationQueue::post(uint32_t kind, int32_t value) {
    {
        // The wake-up runs under the lock, so once close() has returned none runs any more.
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back({kind, value});
        if (wakeup_) wakeup_();
    }
    arrived_.notify_all();
}

// Entries already queued stay and can still be popped; a waitPop() on an empty queue is not woken
// and runs to its timeout.
void NotificationQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void NotificationQueue::setWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(mutex_);
    wakeup_ = std::move(wakeup);
}

bool NotificationQueue::tryPop(Notification& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

bool NotificationQueue::waitPop(Notification& out, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an entry queued earlier returns at once.
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !queue_.empty(); })) {
        return false;
    }
    out = queue_.front();
    queue_.pop_front();
    return true;
}

}  // namespace vantrel
