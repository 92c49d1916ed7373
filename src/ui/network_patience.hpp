#pragma once
// How long a job on a network port keeps reconnecting after its link failed: a reset, a closed
// connection, a server that restarts, or a network that stopped passing data with both sides
// still open. During that patience an open that fails (refused, no answer, the negotiation
// unanswered, the port "in use") means the server is not back yet; only a definite answer of
// the wrong kind ends the job at once. The pause between tries grows, so that a long outage
// does not flood the server with connections.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// The patience when nothing else is asked for (the command line's --network-patience).
constexpr int kDefaultNetworkPatienceSeconds = 120;
// The first pause before a reconnect (the link failure's repeat delay), and the longest.
constexpr int kFirstReconnectPauseMs = 1500;
constexpr int kLongestReconnectPauseMs = 15'000;

// One try: when it starts, and what the report says about it.
struct ReconnectStep {
    int pauseMs = 0;
    std::string text;  // "connection lost: reconnecting (12 s of 120)"
};

class NetworkPatience {
  public:
    explicit NetworkPatience(int seconds = kDefaultNetworkPatienceSeconds) : seconds_(seconds) {}

    void setSeconds(int seconds) { seconds_ = seconds; }
    int seconds() const { return seconds_; }

    // The link was lost, or a reconnect failed in a way that may pass, at `nowMs`: the next try,
    // or none once the patience is spent. The first loss starts the patience.
    std::optional<ReconnectStep> next(int64_t nowMs);
    // A reconnect is under way (a loss and no answer of the logger since).
    bool reconnecting() const { return lostAtMs_.has_value(); }
    // The logger answered over a new connection: a later loss gets the whole patience again.
    void recovered();
    // Seconds since the loss (0 when nothing is lost).
    int secondsLost(int64_t nowMs) const;

  private:
    int seconds_;
    std::optional<int64_t> lostAtMs_;
    int pauseMs_ = kFirstReconnectPauseMs;
};

}  // namespace vantrel
