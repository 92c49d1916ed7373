/*
 * Cuts a trace into steps of one write and its answer, then plays them against the bytes a program
 * sends. receive collects bytes and playLocked matches them with the next step, queueing the
 * answer that takeOutput hands out. After a divergence or a hang-up, receive drops its input, so
 * the replay advances no further.
 */
#include "sim/trace_replay.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantrel::sim {

// Each write opens a step and the reads after it are joined into its answer: write A, read B, read
// C, write D gives {A, BC} and {D, empty}. Reads before the first write are dropped.
std::vector<ReplayStep> replayStepsOf(std::istream& trace) {
    std::vector<ReplayStep> steps;
    for (std::string line; std::getline(trace, line);) {
        const auto event = parseTraceLine(line);
        if (!event) continue;
        if (event->kind == TraceEvent::Kind::write) {
            steps.push_back({event->bytes, {}, event->failed && event->hungUp});
        } else if (event->kind == TraceEvent::Kind::read && !steps.empty()) {
            auto& answer = steps.back().answer;
            answer.insert(answer.end(), event->bytes.begin(), event->bytes.end());
            if (event->failed && event->hungUp) steps.back().hangUp = true;
        }
    }
    if (steps.empty()) throw std::invalid_argument("the trace holds no write to the port");
    return steps;
}

TraceReplay::TraceReplay(std::vector<ReplayStep> steps) : steps_(std::move(steps)) {}

void TraceReplay::receive(const uint8_t* data, size_t n, int64_t) {
    std::lock_guard lock(mutex_);
    if (hungUp_ || !divergence_.empty()) return;
    received_.insert(received_.end(), data, data + n);
    playLocked();
}

// The caller must hold mutex_. The loop lets one receive finish several steps: 10 bytes against
// recorded writes of 4 and 6 play both.
void TraceReplay::playLocked() {
    while (next_ < steps_.size() && !hungUp_) {
        const ReplayStep& step = steps_[next_];
        // Comparing only the common length reports a wrong byte before the whole write has come.
        const size_t compared = std::min(received_.size(), step.written.size());
        if (!std::equal(received_.begin(), received_.begin() + static_cast<long>(compared),
                        step.written.begin())) {
            divergence_ = "step " + std::to_string(next_ + 1) + ": the program wrote " +
                          hexBytes(received_.data(), received_.size()) + " where the trace has " +
                          hexBytes(step.written.data(), step.written.size());
            return;
        }
        if (received_.size() < step.written.size()) return;  // the rest is still on its way
        // Only this step's bytes go; any surplus is matched against the next step.
        received_.erase(received_.begin(),
                        received_.begin() + static_cast<long>(step.written.size()));
        output_.insert(output_.end(), step.answer.begin(), step.answer.end());
        hungUp_ = step.hangUp;
        ++next_;
    }
}

// The time is ignored: a queued answer can be taken at once.
size_t TraceReplay::takeOutput(uint8_t* out, size_t max, int64_t) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(max, output_.size());
    std::copy_n(output_.begin(), n, out);
    output_.erase(output_.begin(), output_.begin() + static_cast<long>(n));
    return n;
}

bool TraceReplay::hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

size_t TraceReplay::played() const {
    std::lock_guard lock(mutex_);
    return next_;
}

std::string TraceReplay::divergence() const {
    std::lock_guard lock(mutex_);
    return divergence_;
}

}  // namespace vantrel::sim
