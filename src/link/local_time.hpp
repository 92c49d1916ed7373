#pragma once
// The local time of day for report lines, on every platform (local_time_posix.cpp,
// local_time_win32.cpp).
#include <ctime>

namespace vantrel {

// `t` broken down in the local time zone. Safe on any thread, unlike std::localtime.
std::tm localTime(std::time_t t);
// `t` broken down as UTC, likewise safe on any thread.
std::tm utcTime(std::time_t t);

}  // namespace vantrel
