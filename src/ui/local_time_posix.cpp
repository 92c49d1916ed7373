/*
 * Breaks a time into local calendar fields through localtime_r, which shares no static result.
 */
#include <time.h>

#include "ui/local_time.hpp"

namespace vantrel {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace vantrel
