/*
 * Maps a job's failure-free ending to the notification the front end gets, keeping no state.
 */
#include "link/job_ending.hpp"

#include "link/eorv.hpp"

namespace vantrel {

Notification finalNotification(JobEnding ending, int32_t cmd) {
    switch (ending) {
        case JobEnding::completed:
            return {kind::kDone, cmd};
        case JobEnding::identityRead:
            return {kind::kError, err::kIdentityRead};
        case JobEnding::upToDate:
            return {kind::kError, err::kUpToDate};
        case JobEnding::noImageFits:
            return {kind::kError, err::kNoImageFits};
    }
    // Reached only when the value is none of the four enumerators; it then counts as completed.
    return {kind::kDone, cmd};
}

}  // namespace vantrel
