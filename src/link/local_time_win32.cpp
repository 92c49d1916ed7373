#include <time.h>

#include "link/local_time.hpp"

namespace vantrel {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);  // the C runtime's own thread-safe variant (arguments reversed)
    return local;
}

std::tm utcTime(std::time_t t) {
    std::tm utc{};
    gmtime_s(&utc, &t);
    return utc;
}

}  // namespace vantrel
