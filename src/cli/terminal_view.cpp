/*
 * Carries what the jobs report to the terminal, the report file and the JSON stream. A
 * TerminalView takes one port's callbacks, keeps that port's outcome, reason and timers, and
 * passes the output on to the TerminalOutput it shares with the other views. The shared object
 * holds the progress slots, the number of bar lines on the screen and the first failure of each
 * output. Lines and messages go out between clearBars() and redrawBars(), or they would be mixed
 * into the bars. Write errors do not stop a run; they are remembered and collected through
 * writeFailures(), which should be asked after closeReport().
 */
#include "cli/terminal_view.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include "cli/console.hpp"
#include "cli/output_file.hpp"
#include "ui/job_activity.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

// The length of the UTF-8 sequence at `s[i]`, or 0 when it is not well-formed there.
size_t utf8SequenceLength(const std::string& s, size_t i) {
    // Bytes are compared as unsigned values; where char is signed, 0xE2 would be negative and miss
    // every range below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t length = 0;
    uint32_t min = 0, cp = 0;
    // The lead byte sets the length and the smallest code point that needs it. C0 and C1 could
    // only begin overlong forms and F5 upwards would pass U+10FFFF, so they are refused here along
    // with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, min = 0x80, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, min = 0x800, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is at
    // least 0x800, so the length is 3.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The shape alone is not enough: E0 80 80 decodes to 0, an overlong form, and ED A0 80 to the
    // surrogate D800. Both count as malformed.
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp >= min && cp <= 0x10FFFF && !surrogate ? length : 0;
}

// Questions and multi-line messages arrive with the window's line breaks.
std::string asTerminalText(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
    return text;
}

}  // namespace

// The result is well-formed UTF-8, so a second pass leaves it unchanged. After a malformed byte
// only that byte is converted, and decoding resumes at the next one.
std::string validUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : utf8SequenceLength(text, i);
        if (n > 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        // A lone E9 becomes C3 A9. Only bytes from 80 to FF get here, so the first byte written is
        // C2 or C3.
        out += static_cast<char>(0xC0 | (c >> 6));  // U+00XX in two bytes
        out += static_cast<char>(0x80 | (c & 0x3F));
        ++i;
    }
    return out;
}

// The object keeps its members in the order of assignment, so these three come first and the
// caller's own follow.
JsonObject jsonEvent(const char* type, const std::string& port) {
    JsonObject object;
    object["type"] = type;
    object["time"] = isoTimestamp(std::time(nullptr));
    object["port"] = validUtf8(port);
    return object;
}

// --- TerminalOutput ------------------------------------------------------------------------------

TerminalOutput::TerminalOutput(TerminalOptions options) : options_(std::move(options)) {}

// An existing file is emptied. Only a failed open is returned as a failure; if writing the header
// fails, the call still succeeds and the reason is kept for writeFailures().
Status TerminalOutput::openReport(const std::string& path, const std::vector<std::string>& header) {
    reportPath_ = path;
    // Cleared so that an old error is not taken for this one; if the stream fails without setting
    // errno, EIO stands in.
    errno = 0;
    report_.open(path, std::ios::out | std::ios::trunc);
    if (!report_) return Status::failure(exitcode::kOutput, std::strerror(errno ? errno : EIO));
    for (const auto& line : header) report_ << shownText(line) << '\n';
    report_ << std::flush;
    checkReport();
    return {};
}

// Does nothing when no report was opened, so callers need not ask first.
void TerminalOutput::closeReport(const std::vector<std::string>& footer) {
    if (!report_.is_open()) return;
    for (const auto& line : footer) report_ << shownText(line) << '\n';
    report_.flush();
    // Checked before closing, so that a failed footer keeps its own reason; a failure that appears
    // only on closing is recorded as EIO.
    checkReport();
    report_.close();
    if (report_.fail() && reportFailure_.empty()) reportFailure_ = std::strerror(EIO);
}

// Returns an index because adding a slot can move the others in memory. A reference from slot()
// must not be kept across this call.
int TerminalOutput::addSlot(const std::string& port) {
    slots_.push_back({port});
    return static_cast<int>(slots_.size()) - 1;
}

// Keeps the first failure only. Callers clear errno before they write, so that the reason belongs
// to that write.
void TerminalOutput::checkStdout() {
    if (std::cout || !stdoutFailure_.empty()) return;
    stdoutFailure_ = std::strerror(errno != 0 ? errno : EIO);
}

void TerminalOutput::checkReport() {
    if (!report_.is_open() || report_ || !reportFailure_.empty()) return;
    reportFailure_ = std::strerror(errno != 0 ? errno : EIO);
}

void TerminalOutput::reportLine(const std::string& port, const std::string& line) {
    // The last guard of the terminal and the report file: what came from outside was escaped
    // where it entered the text, and nothing else may reach them raw either.
    const std::string prefixed = shownText(options_.prefixPorts ? port + ": " + line : line);
    // The file gets the line in JSON mode too. After its first failure it is left alone, while
    // standard output goes on.
    if (report_.is_open() && reportFailure_.empty()) {
        errno = 0;
        report_ << prefixed << '\n' << std::flush;
        checkReport();
    }
    if (options_.json) {
        JsonObject object = jsonEvent("report", port);
        // The JSON text leaves out the first 12 characters of the line; a line of 12 characters or
        // fewer gives an empty text.
        object["text"] = validUtf8(line.size() > 12 ? line.substr(12) : "");
        json(object);
        return;
    }
    if (!stdoutFailure_.empty()) return;
    // The bars may be on the same screen as standard output. The line is flushed before they are
    // drawn again, which keeps it above them.
    clearBars();
    errno = 0;
    std::cout << prefixed << std::endl;
    checkStdout();
    redrawBars();
}

// Does nothing unless JSON was asked for, so the views call it without checking. The compact form
// puts each object on a line of its own.
void TerminalOutput::json(const JsonObject& object) {
    if (!options_.json || !stdoutFailure_.empty()) return;
    errno = 0;
    // Every text went through validUtf8(); the replacement is only a last guard.
    std::cout << object.dump(-1, ' ', false, JsonObject::error_handler_t::replace) << std::endl;
    checkStdout();
}

void TerminalOutput::write(const std::string& text) {
    if (!stdoutFailure_.empty()) return;
    errno = 0;
    // Flushed at once, because a buffered write would not show its failure to the check that
    // follows.
    std::cout << shownText(text, LineBreaks::kept) << std::flush;
    checkStdout();
}

void TerminalOutput::message(const std::string& port, const std::string& text) {
    clearBars();
    std::string lines = asTerminalText(shownText(text, LineBreaks::kept));
    if (options_.prefixPorts && !port.empty()) {
        const std::string prefix = shownText(port) + ": ";
        lines.insert(0, prefix);
        // With the port COM3, "a\nb" becomes "COM3: a\nCOM3: b". The position moves past the
        // inserted prefix to the start of the next line's own text.
        for (size_t pos = 0; (pos = lines.find('\n', pos)) != std::string::npos;) {
            lines.insert(pos + 1, prefix);
            pos += prefix.size() + 1;
        }
    }
    std::cerr << lines << std::endl;
    redrawBars();
}

// --yes is looked at first and so works without a terminal. When nobody can be asked the answer is
// no, and questionRefused() lets the caller tell this from a user's no.
bool TerminalOutput::confirm(const std::string& question) {
    if (options_.assumeYes) return true;
    if (!options_.canAsk) {
        questionRefused_ = true;
        return false;
    }
    std::cerr << asTerminalText(question) << " [y/N] " << std::flush;
    const std::optional<std::string> line = console::readAnswerLine();
    if (!line) {
        std::cerr << std::endl;  // the input ended where the answer would be
        return false;
    }
    const std::string& answer = *line;
    // Anything else, an empty line included, means no, as the capital N in the prompt says.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Relies on the cursor standing in the last bar's line. For three bars it returns to the first
// column, goes up two lines and erases to the end of the screen. A single bar skips the upward
// move, since terminals commonly read a count of 0 as 1.
void TerminalOutput::clearBars() {
    if (drawnLines_ == 0) return;
    std::cerr << "\r";
    if (drawnLines_ > 1) std::cerr << "\033[" << drawnLines_ - 1 << "A";
    std::cerr << "\033[J" << std::flush;
    drawnLines_ = 0;
}

void TerminalOutput::redrawBars() {
    if (!options_.progressBar || options_.json) return;
    clearBars();
    // The bar gets what 40 columns for the other text leave, within 10 to 50: a terminal of 80
    // columns gives 40, one of 120 gives 50.
    const int width = std::clamp(console::terminalWidth() - 40, 10, 50);
    std::string block;
    for (const ProgressSlot& s : slots_) {
        if (!s.running) continue;
        // A width of 40 at 37 percent fills 14 places. The clamp keeps both parts of the bar from
        // getting a negative length.
        const int filled = width * std::clamp(s.percent, 0, 100) / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        // Line breaks go between the bars and not after the last one, which is where clearBars()
        // expects the cursor. clearBars() has just set the count to 0, so it starts afresh here.
        if (drawnLines_ > 0) block += "\n";
        if (options_.prefixPorts) block += shownText(s.port) + " ";
        block += "[" + bar + "] " + std::to_string(s.percent) + "%";
        if (s.secondsLeft >= 0) block += " " + minutesAndSeconds(s.secondsLeft) + " left";
        ++drawnLines_;
    }
    std::cerr << block << std::flush;
}

std::vector<std::string> TerminalOutput::writeFailures() const {
    std::vector<std::string> out;
    if (!stdoutFailure_.empty())
        out.push_back(console::kCannotWriteStandardOutput + stdoutFailure_);
    if (!reportFailure_.empty())
        out.push_back("cannot write the report \"" + reportPath_ + "\": " + reportFailure_);
    return out;
}

// --- TerminalView --------------------------------------------------------------------------------

TerminalView::TerminalView(TerminalOutput& out, std::string port)
    : out_(out), port_(std::move(port)), slot_(out.addSlot(port_)) {}

// In quiet mode the line is kept from the report file as well, not only from the screen.
void TerminalView::addReportLine(const std::string& line) {
    if (out_.options().quiet) return;
    out_.reportLine(port_, line);
}

void TerminalView::showInfo(const std::string& text) {
    if (!out_.options().quiet) out_.message(port_, text);
}

// The time left becomes -1, which hides it, both when no source was set and when the source does
// not know yet. The redraw covers every running port's bar, not just this one.
void TerminalView::setProgress(int percent) {
    ProgressSlot& s = out_.slot(slot_);
    s.percent = percent;
    s.secondsLeft = secondsLeft_ ? secondsLeft_().value_or(-1) : -1;
    out_.redrawBars();
}

void TerminalView::setJobState(bool running) {
    out_.slot(slot_).running = running;
    if (running) {
        out_.redrawBars();
    } else {
        // redrawBars() skips a slot that is not running, so this port's bar disappears and the
        // remaining ones close up.
        out_.clearBars();
        out_.redrawBars();
    }
}

void TerminalView::notified(const Notification& n, const std::string& shown) {
    if (out_.options().quiet) return;
    JsonObject object = jsonEvent("notification", port_);
    object["kind"] = n.kind;
    object["value"] = n.value;
    object["text"] = validUtf8(shown);
    // The time left beside the bar, for a program that draws its own.
    if (n.kind == kind::kProgress && secondsLeft_) {
        // Rounded to tenths, 12.34 becomes 12.3. The member is left out while the time is unknown.
        if (const auto left = secondsLeft_()) object["seconds_left"] = std::round(*left * 10) / 10;
    }
    out_.json(object);
}

namespace {

JsonObject textOrNull(const std::string& text) {
    return text.empty() ? JsonObject(nullptr) : JsonObject(validUtf8(text));
}

// A negative source means that there is no image and gives null; 0 is a file and any higher number
// a built-in image.
JsonObject imageObject(const OutcomeImage& image) {
    if (image.source < 0) return nullptr;
    JsonObject object;
    object["source"] = image.source == 0 ? "file" : "built-in";
    object["version"] = image.version;
    object["file"] = textOrNull(image.file);
    object["sha256"] = textOrNull(image.hash);
    return object;
}

}  // namespace

// The outcome and the reason are stored before the quiet check, because finishedCode(), logger()
// and the summary need them even when nothing is shown.
void TerminalView::jobEnded(const JobOutcome& outcome) {
    outcome_ = outcome;
    if (portReason_) reason_ = portReason_(outcome.code);
    if (out_.options().quiet) return;
    JsonObject object = jsonEvent("result", port_);
    object["exit"] = outcome.code;
    object["text"] = validUtf8(asTerminalText(outcome.text));
    object["reason"] = validUtf8(reason_);
    object["written"] = outcome.written;
    object["version_before"] = textOrNull(outcome.versionBefore);
    object["version_after"] = textOrNull(outcome.versionAfter);
    object["image"] = imageObject(outcome.image);
    object["duration_s"] = std::round(outcome.seconds * 10) / 10;
    // The verdict in the outcome goes before the one given through setFirmwareSignature(), which
    // fills in only when the job brought none.
    const std::optional<SignatureVerdict>& signature =
        outcome.signature ? outcome.signature : signature_;
    if (signature) addSignatureMembers(object, *signature);
    out_.json(object);
}

// Builds an outcome from the code and text alone and hands it to jobEnded(), so that a port that
// never ran a job is summed up like the others. The quiet check is needed here because the line
// goes straight to the shared output.
void TerminalView::endWithoutJob(int code, const std::string& text, const std::string& portReason) {
    reason_ = portReason;
    if (!out_.options().quiet) out_.reportLine(port_, reportLineNow(text));
    showInfo(text);
    JobOutcome outcome;
    outcome.code = code;
    outcome.ending = code;
    outcome.text = text;
    jobEnded(outcome);
}

// Before the run has ended this is an empty summary, and seconds() is likewise 0.
LoggerSummary TerminalView::logger() const {
    return outcome_ ? outcome_->logger : LoggerSummary{};
}

double TerminalView::seconds() const {
    return outcome_ ? outcome_->seconds : 0;
}

void TerminalView::explainPortFailure() {
    if (reason_.empty() || out_.options().quiet) return;
    // The port is passed as empty so that message() adds no prefix and the line begins with the
    // program's name.
    out_.message("", "vantrel-update: " + (port_.empty() ? reason_ : port_ + ": " + reason_));
}

void TerminalView::startTimer(int ms, std::function<void()> fire) {
    // The steady clock keeps a change of the system time from delaying a timer or firing it early.
    timers_.push_back(
        {std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(fire)});
}

int TerminalView::runDueTimers(int idleMs) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Timer> due;
    // Timers still waiting are gathered at the front and the due ones at the back. The partition
    // does not keep their order, so timers due in the same call may fire in any order.
    auto notDue =
        std::partition(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due > now; });
    std::move(notDue, timers_.end(), std::back_inserter(due));
    timers_.erase(notDue, timers_.end());
    // The due timers have already left the list, because a callback may call startTimer(), which
    // adds to that list and could move its elements during the loop. Timers added this way count
    // towards the wait below.
    for (auto& t : due) t.fire();
    int wait = idleMs;
    for (const auto& t : timers_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
        // With idleMs 50 and a timer 20 ms ahead the wait is 20. A time already past counts as 0,
        // so the result is not negative unless idleMs is.
        wait = std::min<int>(wait, static_cast<int>(std::max<int64_t>(left, 0)));
    }
    return wait;
}

void addSignatureMembers(JsonObject& object, const SignatureVerdict& verdict) {
    object["signature"] = validUtf8(signatureState(verdict));
    if (!verdict.keyId.empty()) object["key_id"] = verdict.keyId;
    // The comment is given only with a good verdict; the state and a known key id are reported for
    // the others too.
    if (verdict.good()) object["trusted_comment"] = validUtf8(verdict.trustedComment);
}

}  // namespace vantrel
