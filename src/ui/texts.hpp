#pragma once
// Every text the user sees about a job, and where it goes.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "firmware/header.hpp"

namespace vantrel {

constexpr const char* kProgramTitle = "Vantrel Firmware Update";

namespace question {
constexpr const char* kClearsMeasurements = "This update clears all measurements!\r\nDo you really continue ?";
constexpr const char* kSaveMeasurements =
    "Do you save your measurements ?\r\nDo you really continue without saving ?";
constexpr const char* kCloseDuringJob = "The update is not finished!\r\nDo you really close the program ?";
}  // namespace question

// Where a text goes: report, status bar, message box (in this order).
struct Routing {
    bool report = false;
    bool status = false;
    bool message = false;
};

struct RoutedText {
    std::string text;
    Routing routing;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "hh-nn-ss -> text" with the given local time.
std::string reportLine(const std::string& text, const std::tm& localTime);
std::string reportLineNow(const std::string& text);

std::string startText(const std::string& port);
// "V%d.%.2d" version of a header, with its class name.
std::string updateCompletedText(const TBl3FileHeader& h);
std::string headerSummary(const char* verb, const TBl3FileHeader& h);
// The text and routing of a job that ended with error code `code` (kind 10).
RoutedText errorText(int code, const std::string& port);
// The text of a notification that only informs (progress, identity, selection, line errors),
// or nothing for kinds that carry none.
std::optional<RoutedText> informationText(uint32_t kind, int32_t value);

}  // namespace vantrel
