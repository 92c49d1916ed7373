#include "ui/shown_text.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace vantrel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The characters outside the controls that change how the text around them is laid out:
// the line and paragraph separators, and the marks, embeddings, overrides and isolates of
// the bidirectional algorithm.
bool laysOutOtherText(uint32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// A decoded character and how many bytes it took; nothing (with `length` the bytes of the
// ill-formed part) where the text is no UTF-8.
struct Decoded {
    std::optional<uint32_t> cp;
    size_t length;
};

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The range the second byte must lie in after `lead`; the later ones lie in 0x80..0xBF.
void secondByteRange(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
}

Decoded decodeAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    uint32_t cp = 0;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2, cp = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3, cp = lead & 0x0F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4, cp = lead & 0x07;
    } else {
        return {std::nullopt, 1};
    }
    unsigned char low = 0, high = 0;
    secondByteRange(lead, low, high);
    for (size_t k = 1; k < length; ++k) {
        // A sequence cut short is one ill-formed part, up to the byte that does not fit.
        if (at + k >= text.size()) return {std::nullopt, k};
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!inRange(byte, low, high)) return {std::nullopt, k};
        cp = (cp << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {cp, length};
}

void appendEscape(std::string& out, uint32_t cp) {
    char escape[16];
    if (cp == '\r') {
        out += "\\r";
    } else if (cp == '\n') {
        out += "\\n";
    } else if (cp == '\t') {
        out += "\\t";
    } else if (cp < 0x80) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(cp));
        out += escape;
    } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
        out += escape;
    }
}

bool isEscaped(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || laysOutOtherText(cp);
}

}  // namespace

std::string shownText(std::string_view text, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (lineBreaks == LineBreaks::kept) {
            const size_t breakLength = text.substr(at, 2) == "\r\n" ? 2 : text[at] == '\n' ? 1 : 0;
            if (breakLength > 0) {
                out.append(text, at, breakLength);
                at += breakLength;
                continue;
            }
        }
        const Decoded d = decodeAt(text, at);
        if (!d.cp) {
            out += kReplacement;
        } else if (isEscaped(*d.cp)) {
            appendEscape(out, *d.cp);
        } else {
            out.append(text, at, d.length);
        }
        at += d.length;
    }
    return out;
}

}  // namespace vantrel
