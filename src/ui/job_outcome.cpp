#include "ui/job_outcome.hpp"

namespace vantrel {

void OutcomeNotes::noted(const Notification& n) {
    logger.noted(n);
    switch (n.kind) {
        case kind::kPlatform:
            platform = static_cast<uint16_t>(n.value & 0xFFFF);
            break;
        case kind::kFinishSent:
            finishSent_ = true;
            break;
        case kind::kVersion:
            if (finishSent_) versionAfter = versionText(n.value);
            break;
        case kind::kLeftRunning:
            leftRunning = true;
            versionAfter = versionText(n.value);
            break;
        default:
            break;
    }
}

}  // namespace vantrel
