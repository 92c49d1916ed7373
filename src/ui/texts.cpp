/*
 * Builds the texts that the program shows, logs and prints. A notification from the link goes into
 * notificationText(), which picks wording and routing by its kind; errors go on to errorText(),
 * which looks the code up in kEndingCodes. The same table feeds the exit status, the help text and
 * the Markdown table, so a new ending code needs just one row there. The remaining functions are
 * small formatters for versions, times, report lines and tables, nearly all resting on format().
 * Nothing here keeps state between calls.
 */
#include "ui/texts.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "link/device_protocol.hpp"
#include "link/eorv.hpp"
#include "link/local_time.hpp"
#include "link/notifications.hpp"
#include "ui/logger_summary.hpp"
#include "ui/shown_text.hpp"

namespace vantrel {

// printf into a std::string of the exact length: the first vsnprintf only measures, the second
// writes. The arguments must match fmt as for printf, so class objects such as std::string have to
// be passed by c_str(). An encoding error (negative size) gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Measuring uses up a va_list, so it runs on a copy and leaves args for the real write.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator.
    if (size > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

// Left-aligned columns, two spaces apart. The first row sets the number of columns, so no later
// row may have more cells; shorter ones are fine. Widths count bytes. The rows {a, bb} and {ccc,
// d} give widths 3 and 2, so "a" is followed by 3 - 1 + 2 = 4 spaces and "ccc" by 2.
std::string columnTable(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return {};
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        // Empty cells at the end leave padding behind, which is cut here. For a line of blanks
        // only, find_last_not_of gives npos, and npos + 1 wraps to 0: an empty line.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

std::string repeatCount(int repeats) {
    // "Gave up after 0 repeats" reads as if something had been repeated.
    if (repeats == 0) return "the first attempt";
    return format("%d repeat%s", repeats, repeats == 1 ? "" : "s");
}

// The text is joined on after formatting, so a percent sign in it stays as it is. At 9:05:07 the
// line starts with "09-05-07 -> ".
std::string reportLine(const std::string& text, const std::tm& t) {
    return format("%02d-%02d-%02d -> ", t.tm_hour, t.tm_min, t.tm_sec) + text;
}

std::string reportLineNow(const std::string& text) {
    return reportLine(text, localTime(std::time(nullptr)));
}

std::string startText(const std::string& port) {
    return "Start at serial port \"" + shownText(port) + "\"";
}

// The minor version is padded to two digits: 1 and 5 give "V1.05", 1 and 24 give "V1.24".
std::string updateCompletedText(const TBl3FileHeader& h) {
    return format("Update %s V%d.%.2d succesfully completed.",
                  classToStr(h.orv_class, h.orv_print).c_str(), h.orv_verH, h.orv_verL);
}

std::string headerSummary(const char* verb, const TBl3FileHeader& h) {
    return format("%s %s V%d.%.2d, %s, BL%d.%d", verb, classToStr(h.orv_class, h.orv_print).c_str(),
                  h.orv_verH, h.orv_verL, printToStr(h.orv_print).c_str(), h.orv_bl, h.orv_bl_ver);
}

// Both arguments must describe the same moment; the offset is the difference of the two when each
// is read as a plain calendar time. Local 2024-03-01 00:30 and UTC 2024-02-29 23:30 are days 19783
// and 19782, so the difference is 3600 seconds, or 60 minutes, and the text is
// 2024-03-01T00:30:00+01:00.
std::string isoTimestamp(const std::tm& local, const std::tm& utc) {
    // Days since the epoch of a civil date, so that the offset needs no time-zone call.
    auto days = [](const std::tm& t) {
        // The year is counted from March, with January and February belonging to the year before,
        // so that a leap day comes last and shifts no other day.
        const int y = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
        // Division rounds toward zero, so negative years are moved down first to land in the right
        // 400-year era.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int m = t.tm_mon + 1;
        // Day within the March-based year, from 0: 1 March gives 2 / 5 + 1 - 1 = 0, and 29
        // February gives 1685 / 5 + 29 - 1 = 365.
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 400 Gregorian years have 146097 days; 719468 is the number of days from 1 March of year
        // 0 to 1 January 1970.
        return int64_t{era} * 146097 + doe - 719468;
    };
    auto seconds = [&](const std::tm& t) {
        return days(t) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    };
    const int64_t offsetMinutes = (seconds(local) - seconds(utc)) / 60;
    // The sign is printed on its own, so hours and minutes are taken from the magnitude: -210
    // minutes becomes -03:30 and not -03:-30.
    const int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return format("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
}

std::string isoTimestamp(std::time_t t) {
    return isoTimestamp(localTime(t), utcTime(t));
}

namespace {

// The flags stand in the order report, status, message. The fourth is set in kSR alone, which only
// the link failure text uses.
constexpr Routing kRSM{true, true, true};
constexpr Routing kRS{true, true, false};
constexpr Routing kR{true, false, false};
constexpr Routing kM{false, false, true};
constexpr Routing kSR{true, true, false, true};
constexpr Routing kNone{};

// code | text | report, status, message | what the exit status means
constexpr EndingCode kEndingCodes[] = {
    {exitcode::kSuccess, nullptr, kRSM,
     "success: the logger was updated (with several ports: every one was)"},
    {exitcode::kFatal, text::kFatal, kRSM, "any other failure"},
    {exitcode::kUsage, nullptr, kNone,
     "usage error: bad arguments, a question without a terminal and without --yes, a report or "
     "trace path that is the port, the firmware file, the other one, or where standard output or "
     "error goes, or a trusted key file that cannot be read or is malformed"},
    {exitcode::kDeclined, text::kNothingChanged, kM,
     "the question was answered No (or not at all): nothing was changed"},
    {exitcode::kFirmwareFile, "%s", kRSM,
     "the firmware file was refused (its header, a line, the end record, or what a logger needs to "
     "start it; or, with a trusted key, its signature), before anything was sent"},
    {exitcode::kOutput, nullptr, kNone,
     "standard output, the report or the trace could not be written (or opened, e.g. a named "
     "pipe that nothing reads); a failed update keeps its own code"},
    {exitcode::kSeveralCodes, nullptr, kNone,
     "several ports failed, with different codes (see the summary)"},
    {err::kPortNotReady, "Aborted because serial port \"%s\" is not ready!", kRSM,
     "the port is missing, is no serial port or could not be opened; a network port: the host "
     "does not resolve, nothing listens, no connection in 5 s, the server refused a line "
     "setting or its TLS certificate, or it did not come back within --network-patience"},
    {err::kPortIo, "Aborted because error when reading/writing to serial port!", kRSM,
     "a serial port error during the update (e.g. the adapter was unplugged, or a network port's "
     "connection dropped and was not brought back)"},
    {err::kCancelled, "Process cancelled!", kRSM, "cancelled (Ctrl-C, SIGTERM, SIGHUP)"},
    {err::kNoAnswer, nullptr, kRSM,
     "the logger stopped answering, also after the automatic repeats (--max-repeats)"},
    {err::kNotEligible, "Aborted because no update is available for this logger!", kRSM,
     "no update for this logger (another model or version), or it did not enter its bootloader"},
    {err::kLoggerException, "Aborted because the logger is not ready!", kRSM,
     "the logger reported an error"},
    {err::kLastLine, "Aborted because last line is wrong !", kRSM,
     "the chosen image does not end with the end record"},
    {err::kConversion, "Aborted because conversion error!", kM,
     "a line of the chosen image does not decode"},
    {err::kProgramming, "Repeat because programming error!", kRS,
     "lines read back wrong, also after the automatic repeats (--max-repeats)"},
    {err::kRestart, "Update was not successfull!", kRSM,
     "after the restart the logger answered with another class"},
    {err::kInvalidAnswer, "Aborted because the logger transmitted an invalid answer!", kRSM,
     "the logger's device information was invalid"},
    {err::kNoMatch, "There is no update available or the logger has another update ID!", kRSM,
     "no firmware fits this logger"},
    {err::kOlder, nullptr, kRSM,
     "the image is older than the application the logger runs: nothing was written and the logger "
     "was left running it (--allow-older writes it)"},
    {err::kFormat, "Format was not successfull!", kRSM,
     "the format of the measurement memory did not finish"},
    {err::kInfoOnly, "Only read update info!", kRSM,
     "--info-only: the logger was identified and nothing was written"},
};

// Notification values are 32 bits wide while the name lookups take 16; the upper half is dropped,
// so -1 becomes 65535.
uint16_t low16(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// The source selects whose header is read: job.firmware for the image being written, or the value
// of a kCheckSource notification for one that is only being checked.
TBl3FileHeader headerOf(const JobTextContext& job, int32_t source) {
    TBl3FileHeader h;
    getHeader(job.file, source, h);
    return h;
}

RoutedText routed(std::string text, Routing routing) {
    return {std::move(text), routing, false};
}

}  // namespace

std::span<const EndingCode> endingCodes() {
    return kEndingCodes;
}

// The first match wins, so each code may stand in the table once. Null means an unknown code,
// which callers must handle.
const EndingCode* findEndingCode(int code) {
    for (const EndingCode& row : kEndingCodes) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

// The ending text for a code. Unknown codes, success and rows without a text get the general
// failure text with full routing in place of the row's own. The last field is true for every
// result from here and false for the other notification texts.
RoutedText errorText(int code, const std::string& detail) {
    const EndingCode* row = findEndingCode(code);
    if (code == exitcode::kSuccess || !row || !row->text) return {text::kFatal, kRSM, true};
    // Only a text with a %s goes through format(); the others are copied unchanged. The detail may
    // come from outside, so it is escaped first. For a refused firmware file the detail is the
    // whole text.
    const std::string text = std::string(row->text).find("%s") != std::string::npos
                                 ? format(row->text, shownText(detail).c_str())
                                 : std::string(row->text);
    return {text, row->routing, true};
}

// An empty result means that there is nothing to show: an unknown kind, or a vector table value
// other than 0 and 1. job.firmware must already name the chosen image when kUpdateStart or kDone
// arrives, because their texts read its header.
std::optional<RoutedText> notificationText(const Notification& n, const JobTextContext& job) {
    const int32_t v = n.value;
    switch (n.kind) {
        case kind::kDone:
            return RoutedText{updateCompletedText(headerOf(job, job.firmware)), kRSM, false};
        case kind::kError:
            // The port is passed as the detail, for the text that names it.
            return errorText(v, job.port);
        case kind::kLinkFailure:
            return routed(text::kLinkRepeat, kSR);
        case kind::kProgress:
            return routed(format("Progress %d%%", v), kR);
        case kind::kProgrammingError:
            return routed(format("Aborted because programming error at line %d !", v), kRS);
        case kind::kConversionError:
            return routed(format("Aborted because conversion error at line  %d !", v), kR);
        case kind::kClass:
            return routed(format("Class %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()), kR);
        case kind::kVersion:
            // The major version is in the second byte and the minor in the lowest: 280 is 0x0118
            // and reads "Version 1.24". Unlike in the header texts the minor is not padded, so
            // 0x0108 reads "1.8".
            return routed(format("Version %d.%d", (v >> 8) & 0xFF, v & 0xFF), kR);
        case kind::kPlatform:
            return routed(format("Platform %d [%s]", v, platformToStr(low16(v)).c_str()), kR);
        case kind::kPrint:
            return routed(format("Print %d [%s]", v, printToStr(low16(v)).c_str()), kR);
        case kind::kInfo:
            return routed(format("Info %d", v), kR);
        case kind::kUpdateClass:
            return routed(format("Update class %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()),
                          kR);
        case kind::kUpdateStart:
            return routed(headerSummary("Update", headerOf(job, job.firmware)), kRS);
        case kind::kCheckSource:
            return routed(headerSummary("Check", headerOf(job, v)), kR);
        case kind::kFormat:
            return routed("Format..", kRS);
        case kind::kVectorTable:
            if (v == 0) return routed("Vector table is saved.", kR);
            if (v == 1) return routed("Vector table is programmed.", kR);
            return std::nullopt;
        case kind::kOtherGeneration:
            return routed(format("Image %d is made for another bootloader generation than the "
                                 "logger's: it is not written.",
                                 v),
                          kR);
        case kind::kOutsideMemory:
            return routed(format("Line %d lies outside the memory of the logger's platform: the "
                                 "image is not written.",
                                 v),
                          kR);
        case kind::kLeftRunning:
            return routed(
                format("The logger runs its application %s again.", versionText(v).c_str()), kR);
        case kind::kBlid:
            return routed(format("BLID %d [%s]", v, classToStr(low16(v), 0xFFFF).c_str()), kR);
        default:
            return std::nullopt;
    }
}

// Codes with a row in the table pass through unchanged; any other becomes kFatal, so the program
// never ends with a status that its help does not explain.
int exitStatusFor(int code) {
    return code == exitcode::kSuccess || findEndingCode(code) ? code : exitcode::kFatal;
}

std::string exitCodesHelp() {
    std::string out = "Exit status:\n";
    for (const EndingCode& row : kEndingCodes)
        out += format("  %2d  %s\n", row.code, row.exitMeaning);
    return out;
}

std::string exitCodesMarkdown() {
    std::string out = "| exit status | meaning |\n|---|---|\n";
    for (const EndingCode& row : kEndingCodes)
        out += format("| %d | %s |\n", row.code, row.exitMeaning);
    return out;
}

// Empty for a bootloader class: a logger waiting there does not tell which application class it
// has. Only the low 16 bits of the value count.
std::optional<std::string> applicationClassName(int32_t classValue) {
    const auto cls = static_cast<uint16_t>(classValue & 0xFFFF);
    if (protocol::isBootloaderClass(cls)) return std::nullopt;
    return classToStr(cls, 0xFFFF);
}

}  // namespace vantrel
