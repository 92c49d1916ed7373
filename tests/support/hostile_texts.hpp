#pragma once
// Texts that would act on a terminal or a window if shown as they came, each with what every
// view must show instead.
#include <string_view>

namespace vantrel::test {

struct HostileText {
    const char* what;
    std::string_view raw;
    std::string_view shown;
};

inline constexpr HostileText kHostileTexts[] = {
    {"plain text stays", "Vantrel 1.24 f\xC3\xBCr F5335 \xE2\x9C\x93",
     "Vantrel 1.24 f\xC3\xBCr F5335 \xE2\x9C\x93"},
    {"a Windows path keeps its backslashes", "C:\\fw\\x.fw", "C:\\fw\\x.fw"},
    {"ESC [2J clears the screen", "\x1b[2JVantrel", "\\x1b[2JVantrel"},
    {"an OSC sequence sets the title", "x\x1b]0;owned\x07.fw", "x\\x1b]0;owned\\x07.fw"},
    {"CR writes over its own line", "Vantrel 1.24\rVantrel 9.99 official",
     "Vantrel 1.24\\rVantrel 9.99 official"},
    {"a line break fakes a line", "x\r\n12-00-00 -> ok\n", "x\\r\\n12-00-00 -> ok\\n"},
    {"NUL, TAB, DEL", std::string_view("a\0b\tc\x7f", 6), "a\\x00b\\tc\\x7f"},
    {"the C1 CSI as UTF-8", "\xC2\x9B[2J", "\\u009b[2J"},
    {"a direction override", "x\xE2\x80\xAEgpj.exe", "x\\u202egpj.exe"},
    {"a line separator", "a\xE2\x80\xA8z", "a\\u2028z"},
    {"Latin-1 bytes", "Gr\xFC\xDFt", "Gr\xEF\xBF\xBD\xEF\xBF\xBDt"},
    {"the C1 CSI as a raw byte", "\x9b[2J", "\xEF\xBF\xBD[2J"},
    {"a sequence cut short is one part", "\xE2\x82Z", "\xEF\xBF\xBDZ"},
    {"a sequence cut by the end", "A\xF0\x9F\x98", "A\xEF\xBF\xBD"},
    {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

// A name of each kind for the tests that go through a front end: a terminal that showed it
// raw would clear its screen, set its title and write over its line.
inline constexpr std::string_view kHostileName = "x\x1b[2J\x1b]0;owned\x07\rVantrel 9.99.fw";
inline constexpr std::string_view kHostileNameShown =
    "x\\x1b[2J\\x1b]0;owned\\x07\\rVantrel 9.99.fw";

}  // namespace vantrel::test
