#pragma once
// A blocking call that has no time limit of its own (the system's lookup of a host name), run
// on a thread of its own so that its caller can give up at a deadline. A call that takes longer
// is left to finish there unheeded: what it returns is released when the last of the two lets
// go of it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "link/thread_start.hpp"

namespace vantrel {

template <class Result>
class DetachedCall {
  public:
    explicit DetachedCall(std::function<Result()> call) : state_(std::make_shared<State>()) {
        auto shared = std::make_shared<std::function<Result()>>(std::move(call));
        const bool started = startDetachedThread([state = state_, call = shared] {
            Result result = (*call)();
            std::lock_guard lock(state->mutex);
            state->result.emplace(std::move(result));
            state->done.notify_all();
        });
        // Without a thread the call is made here, with no deadline of its own.
        if (!started) state_->result.emplace((*shared)());
    }

    // What the call returned, or null when it has not returned by `deadline`. Valid as long as
    // this object lives.
    const Result* waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        if (!state_->done.wait_until(lock, deadline, [this] { return state_->result.has_value(); }))
            return nullptr;
        return &*state_->result;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
