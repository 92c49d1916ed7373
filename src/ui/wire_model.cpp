#include "ui/wire_model.hpp"

#include <algorithm>

namespace vantrel {

double secondsLeft(int percent, int32_t lastLine, bool format, double roundTrip) {
    // The fixed waits come after the last line: the restart is still ahead at 99 %.
    const double writing = std::max(lastLine, 0) * (kSecondsPerDataLine + roundTrip);
    // Two exchanges per block: the erase and one poll.
    const double formatting =
        format ? 1024 * (kSecondsPerFormatBlock + 2 * roundTrip) + kFixedFormatWaits : 0.0;
    const double done = std::clamp(percent, 0, 99) / 99.0;
    if (!format) return writing * (1.0 - done) + kFixedUpdateWaits;
    // With the format the worker's first half is the programming, the second half the format.
    if (done < 0.5) return writing * (1.0 - 2 * done) + kFixedUpdateWaits + formatting;
    return formatting * (2.0 - 2 * done);
}

int barPosition(int percent, int32_t lastLine, bool format) {
    const double whole = secondsLeft(0, lastLine, format);
    const double done = whole - secondsLeft(percent, lastLine, format);
    return std::clamp(static_cast<int>(100.0 * done / whole), 0, 99);
}

}  // namespace vantrel
