/*
 * Uses the POSIX _r calls, which fill the caller's struct rather than shared storage.
 */
#include <time.h>

#include "link/local_time.hpp"

namespace vantrel {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::tm utcTime(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

}  // namespace vantrel
