#pragma once
// The logger's side of a recorded wire trace, played back: each time the program has written
// what the trace says it wrote, the replay answers with what the program read after it in the
// trace, and hangs up where the recorded line hung up. Run against the replay, the updater
// goes through the recorded job again.
#include <deque>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "link/port_trace.hpp"
#include "sim/link_peer.hpp"

namespace vantrel::sim {

// One exchange of the recorded job: what the program wrote, what came back.
struct ReplayStep {
    std::vector<uint8_t> written;
    std::vector<uint8_t> answer;
    bool hangUp = false;  // the line hung up after the answer
};

// The steps of a trace, in order. Throws std::invalid_argument when it holds no exchange.
std::vector<ReplayStep> replayStepsOf(std::istream& trace);

class TraceReplay : public LinkPeer {  // thread-safe (one internal mutex)
  public:
    explicit TraceReplay(std::vector<ReplayStep> steps);

    void receive(const uint8_t* data, size_t n, int64_t nowMs) override;
    size_t takeOutput(uint8_t* out, size_t max, int64_t nowMs) override;
    bool hungUp() const override;

    // Steps played so far, of all.
    size_t played() const;
    size_t steps() const { return steps_.size(); }
    // Where the program left the recorded path (empty while it has not).
    std::string divergence() const;

  private:
    void playLocked();

    mutable std::mutex mutex_;
    std::vector<ReplayStep> steps_;
    size_t next_ = 0;
    std::vector<uint8_t> received_;
    std::deque<uint8_t> output_;
    bool hungUp_ = false;
    std::string divergence_;
};

}  // namespace vantrel::sim
