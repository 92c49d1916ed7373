#include "ui/texts.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "link/eorv.hpp"
#include "link/notifications.hpp"
#include "ui/local_time.hpp"

namespace vantrel {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

std::string reportLine(const std::string& text, const std::tm& t) {
    return format("%02d-%02d-%02d -> ", t.tm_hour, t.tm_min, t.tm_sec) + text;
}

std::string reportLineNow(const std::string& text) {
    return reportLine(text, localTime(std::time(nullptr)));
}

std::string startText(const std::string& port) { return "Start at serial port \"" + port + "\""; }

std::string updateCompletedText(const TBl3FileHeader& h) {
    return format("Update %s V%d.%.2d succesfully completed.", classToStr(h.orv_class, h.orv_print).c_str(),
                  h.orv_verH, h.orv_verL);
}

std::string headerSummary(const char* verb, const TBl3FileHeader& h) {
    return format("%s %s V%d.%.2d, %s, BL%d.%d", verb, classToStr(h.orv_class, h.orv_print).c_str(), h.orv_verH,
                  h.orv_verL, printToStr(h.orv_print).c_str(), h.orv_bl, h.orv_bl_ver);
}

namespace {

constexpr Routing kRSM{true, true, true};
constexpr Routing kRS{true, true, false};
constexpr Routing kR{true, false, false};
constexpr Routing kM{false, false, true};

struct ErrorRow {
    int code;
    const char* text;
    Routing routing;
};

// code | text | report, status, message
constexpr std::array<ErrorRow, 13> kErrorRows{{
    {err::kPortNotReady, "Aborted because serial port \"%s\" is not ready!", kRSM},
    {err::kPortIo, "Aborted because error when reading/writing to serial port!", kRSM},
    {err::kCancelled, "Process cancelled!", kRSM},
    {err::kNotEligible, "Aborted because no update is available for this logger!", kRSM},
    {err::kLoggerException, "Aborted because the logger is not ready!", kRSM},
    {err::kLastLine, "Aborted because last line is wrong !", kRSM},
    {err::kConversion, "Aborted because conversion error!", kM},
    {err::kProgramming, "Repeat because programming error!", kRS},
    {err::kRestart, "Update was not successfull!", kRSM},
    {err::kInvalidAnswer, "Aborted because the logger transmitted an invalid answer!", kRSM},
    {err::kNoMatch, "There is no update available or the logger has another update ID!", kRSM},
    {err::kFormat, "Format was not successfull!", kRSM},
    {err::kInfoOnly, "Only read update info!", kRSM},
}};

constexpr const char* kFatalText = "Fatal Exception has occurred!";

uint16_t low16(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

TBl3FileHeader headerOf(int32_t source) {
    TBl3FileHeader h;
    getHeader(source, h);
    return h;
}

}  // namespace

RoutedText errorText(int code, const std::string& port) {
    for (const auto& row : kErrorRows) {
        if (row.code != code) continue;
        return {code == err::kPortNotReady ? format(row.text, port.c_str()) : std::string(row.text), row.routing};
    }
    return {kFatalText, kRSM};
}

std::optional<RoutedText> informationText(uint32_t k, int32_t v) {
    switch (k) {
        case kind::kProgress: return RoutedText{format("Progress %d%%", v), kR};
        case kind::kProgrammingError: return RoutedText{format("Aborted because programming error at line %d !", v), kRS};
        case kind::kConversionError: return RoutedText{format("Aborted because conversion error at line  %d !", v), kR};
        case kind::kClass: return RoutedText{format("Class %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()), kR};
        case kind::kVersion: return RoutedText{format("Version %d.%d", (v >> 8) & 0xFF, v & 0xFF), kR};
        case kind::kPlatform: return RoutedText{format("Platform %d [%s]", v, platformToStr(low16(v)).c_str()), kR};
        case kind::kPrint: return RoutedText{format("Print %d [%s]", v, printToStr(low16(v)).c_str()), kR};
        case kind::kInfo: return RoutedText{format("Info %d", v), kR};
        case kind::kUpdateClass:
            return RoutedText{format("Update class %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()), kR};
        case kind::kUpdateStart: return RoutedText{headerSummary("Update", headerOf(gFirmware)), kRS};
        case kind::kCheckSource: return RoutedText{headerSummary("Check", headerOf(v)), kR};
        case kind::kFormat: return RoutedText{"Format..", kRS};
        case kind::kVectorTable:
            if (v == 0) return RoutedText{"Vector table is saved.", kR};
            if (v == 1) return RoutedText{"Vector table is programmed.", kR};
            return std::nullopt;
        case kind::kBlid: return RoutedText{format("BLID %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()), kR};
        default: return std::nullopt;
    }
}

}  // namespace vantrel
