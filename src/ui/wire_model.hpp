#pragma once
// How long the rest of an update takes at the link's pace: every data line goes out and
// comes back as 139 characters of 10 bits at 9600 baud; the procedure adds fixed waits.
#include <cstdint>

namespace vantrel {

constexpr double kSecondsPerCharacter = 10.0 / 9600.0;
constexpr double kSecondsPerDataLine = 2 * 139 * kSecondsPerCharacter;  // 0.290 s
constexpr double kFixedUpdateWaits = 0.5 + 4.0 + 0.2;  // vector table, restart, wake-up
constexpr double kSecondsPerFormatBlock =
    2 * 2 * 8 * kSecondsPerCharacter;  // erase and one poll, both ways
constexpr double kFixedFormatWaits = 0.02 + 2.0;

// Seconds an update still needs at the worker's `percent` (0..100) progress of an image with
// `lastLine` lines; over a network each exchange waits `roundTrip` seconds more for its answer.
double secondsLeft(int percent, int32_t lastLine, bool format, double roundTrip = 0.0);
// Where the bar stands (0..99) at the worker's `percent`: the share of the expected time that has
// passed, so that two and a half minutes of writing and forty seconds of format each get their
// part (the worker gives each half of its percentage).
int barPosition(int percent, int32_t lastLine, bool format);

}  // namespace vantrel
