#include "ui/wire_model.hpp"

#include <algorithm>

namespace vantrel {

double secondsLeft(int percent, int32_t lastLine, bool format) {
    const double programming = std::max(lastLine, 0) * kSecondsPerDataLine + kFixedUpdateWaits;
    const double formatting = format ? 1024 * kSecondsPerFormatBlock + kFixedFormatWaits : 0.0;
    const double done = std::clamp(percent, 0, 99) / 99.0;
    if (!format) return programming * (1.0 - done);
    // With the format the bar's first half is the programming, the second half the format.
    if (done < 0.5) return programming * (1.0 - 2 * done) + formatting;
    return formatting * (2.0 - 2 * done);
}

}  // namespace vantrel
