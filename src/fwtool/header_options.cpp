/*
 * Turns the text typed for a firmware header into checked values: numbers, codes, versions and
 * dates. The functions in detail do the work and throw a Fault on bad text; their namesakes after
 * them hand it on as a failed Result or Status. The three code lookups share one search, which
 * takes text starting with a digit as a number and other text as a name. The print has to be known
 * before the class, since class names are looked up for a given print.
 */
#include "fwtool/header_options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>

#include "firmware/identity.hpp"
#include "fwtool/detail/fault.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool {

namespace {

constexpr uint16_t kMaxVersionPart = 255;  // the logger reports each part in one byte

// The four-iterator form of equal makes texts of different length unequal. The characters go in as
// unsigned char because tolower is undefined for negative values.
bool sameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

bool startsWithDigit(std::string_view text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

}  // namespace

namespace detail {

uint64_t parseNumber(std::string_view text, uint64_t max, std::string_view what, int base = 0) {
    if (base == 0) {
        base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text.remove_prefix(2);
            base = 16;
        }
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    // from_chars takes no sign or leading space and stops at the first character it cannot use, so
    // "12a" fails on stop and a value too big for 64 bits on ec. A lone "0x" keeps its prefix and
    // fails at the x.
    if (text.empty() || ec != std::errc{} || stop != end || value > max) {
        throw Fault("bad " + std::string(what) + " \"" + std::string(text) + "\"");
    }
    return value;
}

// The code whose name is `text`; the number itself when it is one.
uint16_t codeByNameOrNumber(std::string_view text, std::string_view what,
                            const std::function<std::string(uint16_t)>& nameOf) {
    // A number is only held to 16 bits here; whether the code has a name is left to checkHeader.
    if (startsWithDigit(text)) return static_cast<uint16_t>(parseNumber(text, 0xFFFF, what));
    for (uint32_t code = 0; code < kInvalidCode; ++code) {
        const std::string name = nameOf(static_cast<uint16_t>(code));
        // "?" stands for a code without a name, so typing "?" must not match one. If two codes
        // share a name, the lower is taken.
        if (name != "?" && sameLetters(name, text)) return static_cast<uint16_t>(code);
    }
    throw Fault("no " + std::string(what) + " is called \"" + std::string(text) + "\"");
}

uint16_t classCode(std::string_view text, uint16_t print) {
    return codeByNameOrNumber(text, "class",
                              [print](uint16_t code) { return classToStr(code, print); });
}

uint16_t platformCode(std::string_view text) {
    return codeByNameOrNumber(text, "platform", platformToStr);
}

uint16_t printCode(std::string_view text) {
    return codeByNameOrNumber(text, "print", printToStr);
}

void parseVersion(std::string_view text, TBl3FileHeader& header) {
    const size_t point = text.find('.');
    if (point == text.npos) throw Fault("bad version \"" + std::string(text) + "\": MAJOR.MINOR");
    // For "1.24" the point is at 1 and 4 - 1 - 1 leaves 2 digits; "1.5" leaves 1 and is refused.
    if (text.size() - point - 1 != 2) {
        throw Fault("bad version \"" + std::string(text) +
                    "\": the minor has two digits, as the logger shows it (1.05 or 1.50)");
    }
    header.orv_verH =
        static_cast<uint16_t>(parseNumber(text.substr(0, point), kMaxVersionPart, "version"));
    header.orv_verL =
        static_cast<uint16_t>(parseNumber(text.substr(point + 1), kMaxVersionPart, "version"));
}

void checkFirmwareDate(std::string_view text) {
    const std::string date(text);
    std::tm t{};
    int used = 0;
    // %n adds nothing to the count of 6. It gives the characters used, so a text of 19 characters
    // whose seconds end in a letter stops at 18 and fails.
    const bool parsed =
        date.size() == 19 &&
        std::sscanf(date.c_str(), "%2d.%2d.%4d %2d:%2d:%2d%n", &t.tm_mday, &t.tm_mon, &t.tm_year,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &used) == 6 &&
        used == 19;
    // The day must exist in its month: normalising it would change it.
    std::tm normal = t;
    // mktime counts months from 0 and years from 1900, and turns 31.02.2022 into 3 March, which no
    // longer matches the day typed.
    normal.tm_mon -= 1;
    normal.tm_year -= 1900;
    // Lets mktime find out whether summer time applies; a wrong setting could move a time near
    // midnight into another day.
    normal.tm_isdst = -1;
    const bool real = parsed && t.tm_hour < 24 && t.tm_min < 60 && t.tm_sec < 60 &&
                      std::mktime(&normal) != -1 && normal.tm_mday == t.tm_mday &&
                      normal.tm_mon == t.tm_mon - 1;
    if (!real) {
        throw Fault("bad date \"" + date + "\": dd.mm.yyyy hh:mm:ss, e.g. 17.08.2022 15:54:16");
    }
}

}  // namespace detail

Result<uint64_t> parseNumber(std::string_view text, uint64_t max, std::string_view what, int base) {
    return detail::asResult([&] { return detail::parseNumber(text, max, what, base); });
}

Result<uint16_t> classCode(std::string_view text, uint16_t print) {
    return detail::asResult([&] { return detail::classCode(text, print); });
}

Result<uint16_t> platformCode(std::string_view text) {
    return detail::asResult([&] { return detail::platformCode(text); });
}

Result<uint16_t> printCode(std::string_view text) {
    return detail::asResult([&] { return detail::printCode(text); });
}

Status parseVersion(std::string_view text, TBl3FileHeader& header) {
    return detail::asStatus([&] { detail::parseVersion(text, header); });
}

Status checkFirmwareDate(std::string_view text) {
    return detail::asStatus([&] { detail::checkFirmwareDate(text); });
}

std::string firmwareDate(const std::tm& local) {
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

}  // namespace vantrel::fwtool
