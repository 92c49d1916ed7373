/*
 * Turns one finished job into a CSV line and appends it to the log file. append() and check() both
 * go through write(), which opens the file anew for each call, adds the header when there is no
 * content yet, and flushes. A failed write returns false and leaves its reason in problem_, which
 * stays until a write succeeds or the path is set again.
 */
#include "ui/station_log.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

const char* const kLogHeader =
    "finished,port,class,version before,version after,result,exit code,duration_s,firmware";

std::string csvField(const std::string& text) {
    // Text without these characters, empty text included, is returned bare; a "b" becomes "a
    // ""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

std::string oneLine(std::string text) {
    // CRLF pairs go first, so that each becomes one space and not two.
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, " ");
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

std::filesystem::path utf8Path(const std::string& path) {
    // char8_t marks the bytes as UTF-8; on Windows a path built from plain char would be read in
    // the system's code page.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

std::string csvLine(const LogEntry& e) {
    const std::string fields[] = {e.time,
                                  e.port,
                                  e.loggerClass,
                                  e.versionBefore,
                                  e.versionAfter,
                                  oneLine(e.result),
                                  std::to_string(e.exitCode),
                                  format("%.1f", e.seconds),
                                  e.firmware};
    // Every field is shown escaped: the port, the class and the message come from outside, and
    // the log is read in a terminal or a spreadsheet as often as by a program.
    std::string line;
    for (const auto& field : fields) {
        if (&field != fields) line += ',';  // also after an empty first field
        line += csvField(shownText(field));
    }
    return line;
}

void StationLog::setPath(const std::string& path) {
    path_ = path;
    problem_.clear();
}

bool StationLog::check() {
    // Writing nothing still creates a missing file and gives a new or empty one its header.
    return write("");
}

bool StationLog::append(const LogEntry& entry) {
    return write(csvLine(entry) + "\n");
}

bool StationLog::write(const std::string& text) {
    if (path_.empty()) return true;
    std::error_code ec;
    // A missing file sets ec and so counts as fresh, like one of size 0.
    const bool fresh = std::filesystem::file_size(utf8Path(path_), ec) == 0 || ec;
    // Cleared so that the reason below cannot stem from an earlier, unrelated call.
    errno = 0;
    std::ofstream out(utf8Path(path_), std::ios::binary | std::ios::app);
    if (out && fresh) out << kLogHeader << "\n";
    if (out) out << text;
    // The stream buffers, so a full disk may show only here.
    if (out) out.flush();
    if (out) {
        problem_.clear();
        return true;
    }
    const std::string reason = errno != 0 ? std::strerror(errno) : "write failed";
    problem_ = "The log file \"" + shownText(path_) + "\" cannot be written (" + reason +
               "); the jobs go on without it.";
    return false;
}

}  // namespace vantrel
