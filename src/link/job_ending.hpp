#pragma once
// How a job's procedure ends when nothing failed: it did everything it was asked, or it stopped
// on purpose before writing anything. Failures are EOrv exceptions and never leave the worker.
#include <cstdint>

#include "link/notifications.hpp"

namespace vantrel {

enum class JobEnding : uint8_t {
    completed,     // everything the job was asked to do is done
    identityRead,  // only the identity was to be read, and it was
    upToDate,      // only outdated loggers are updated, and this one is not
    noImageFits,   // only outdated loggers are updated, and no image fits this one
};

// The job's one final notification for `ending`: kind 0 with the job's command when it was
// completed; a stop on purpose goes out as kind 10 with its code (eorv.hpp), as the front end
// has always been told it.
Notification finalNotification(JobEnding ending, int32_t cmd);

}  // namespace vantrel
