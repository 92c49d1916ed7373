#include "ui/network_patience.hpp"

#include <algorithm>

#include "ui/texts.hpp"

namespace vantrel {

std::optional<ReconnectStep> NetworkPatience::next(int64_t nowMs) {
    if (!lostAtMs_) {
        lostAtMs_ = nowMs;
        pauseMs_ = kFirstReconnectPauseMs;
    }
    const int64_t patienceMs = int64_t{seconds_} * 1000;
    const int64_t spentMs = nowMs - *lostAtMs_;
    if (spentMs >= patienceMs) return std::nullopt;
    // The last try comes at the end of the patience, not a long pause after it.
    const int pause = static_cast<int>(std::min<int64_t>(pauseMs_, patienceMs - spentMs));
    pauseMs_ = std::min(pauseMs_ * 2, kLongestReconnectPauseMs);
    return ReconnectStep{pause, format(text::kReconnecting, secondsLost(nowMs), seconds_)};
}

void NetworkPatience::recovered() {
    lostAtMs_.reset();
    pauseMs_ = kFirstReconnectPauseMs;
}

int NetworkPatience::secondsLost(int64_t nowMs) const {
    if (!lostAtMs_) return 0;
    return static_cast<int>(std::max<int64_t>(0, nowMs - *lostAtMs_) / 1000);
}

}  // namespace vantrel
