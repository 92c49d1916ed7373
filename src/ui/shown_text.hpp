#pragma once
// The one way a text that came from outside is shown: a trusted comment, a key id, a file or
// port name, a firmware header's text, the name of a program holding a port, what a serial
// server sent. Such a text may hold what a terminal or a window takes as a command: ESC and
// CSI sequences clear a screen or set a window's title, CR writes over its own line, a
// direction override shows its letters in another order. Every view (the terminal, the report
// file, the CSV log, the windows) shows the text this turns it into; JSON carries the value
// itself, escaped as JSON does.
#include <string>
#include <string_view>

namespace vantrel {

// Whether the line breaks of a text are its own (a message of several lines made here) or
// part of what came from outside.
enum class LineBreaks { escaped, kept };

// `text` with every character escaped that changes the screen rather than showing on it:
// - the C0 controls as "\r", "\n", "\t" and "\x1b" (two hex digits), DEL as "\x7f";
// - the C1 controls, the line and paragraph separators and the direction controls as "\u009b",
//   "\u2028", "\u202e" (four hex digits);
// - each ill-formed UTF-8 sequence as U+FFFD (one for each maximal part, as decoders do).
// With LineBreaks::kept, "\r\n" and "\n" stay line breaks (a CR alone is still escaped).
// A backslash stays as it is (Windows paths), so a text that holds "\x1b" as four characters
// shows as one that held ESC; what the text is, its JSON form says. The result is printable
// UTF-8, and shownText(shownText(t)) == shownText(t).
std::string shownText(std::string_view text, LineBreaks lineBreaks = LineBreaks::escaped);

}  // namespace vantrel
