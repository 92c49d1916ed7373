#include "cli/terminal_view.hpp"

#include <algorithm>
#include <iostream>

#include "cli/console.hpp"
#include "firmware/catalogue.hpp"
#include "link/eorv.hpp"
#include "procedure/settings.hpp"
#include "ui/texts.hpp"
#include "ui/wire_model.hpp"

namespace vantrel {

namespace {

std::string jsonEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += format("\\u%04x", c);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string clockTime() {
    const std::string line = reportLineNow("");
    return line.substr(0, 8);
}

// The text a notification stands for, as the report or message would show it.
std::string notificationText(const Notification& n, const std::string& port) {
    if (n.kind == kind::kError) return errorText(n.value, port).text;
    if (n.kind == kind::kLinkFailure) return "Repeat update because communication error!";
    if (n.kind == kind::kDone) {
        TBl3FileHeader header;
        getHeader(gFirmware, header);
        return updateCompletedText(header);
    }
    const auto text = informationText(n.kind, n.value);
    return text ? text->text : std::string();
}

// Questions arrive with the window's line breaks.
std::string asTerminalText(std::string text) {
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
    return text;
}

std::string minutesAndSeconds(double seconds) {
    const int total = std::max(0, static_cast<int>(seconds + 0.5));
    return format("%d:%02d", total / 60, total % 60);
}

}  // namespace

TerminalView::TerminalView(TerminalOptions options) : options_(std::move(options)) {
    if (!options_.reportFile.empty()) report_.open(options_.reportFile, std::ios::out | std::ios::trunc);
}

void TerminalView::addReportLine(const std::string& line) {
    if (report_.is_open()) report_ << line << '\n' << std::flush;
    clearProgressLine();
    if (options_.json) {
        std::cout << "{\"type\":\"report\",\"time\":\"" << line.substr(0, 8) << "\",\"text\":\""
                  << jsonEscape(line.size() > 12 ? line.substr(12) : "") << "\"}" << std::endl;
    } else {
        std::cout << line << std::endl;
    }
    drawProgressLine();
}

void TerminalView::logNotification(const Notification& n) {
    if (!options_.json) return;
    std::cout << "{\"type\":\"notification\",\"time\":\"" << clockTime() << "\",\"kind\":" << n.kind
              << ",\"value\":" << n.value << ",\"text\":\"" << jsonEscape(notificationText(n, options_.port))
              << "\"}" << std::endl;
}

void TerminalView::setStatus(const std::string& text) {
    status_ = text;
    drawProgressLine();
}

void TerminalView::showInfo(const std::string& text) {
    clearProgressLine();
    std::cerr << asTerminalText(text) << std::endl;
}

void TerminalView::explainPortFailure(const std::string& description) {
    if (description.empty()) return;
    clearProgressLine();
    if (options_.port.empty()) {
        std::cerr << "vantrel-update: no USB serial port found; name the port with --port" << std::endl;
    } else {
        std::cerr << "vantrel-update: " << options_.port << ": " << description << std::endl;
    }
}

bool TerminalView::confirm(const std::string& question) {
    if (options_.assumeYes) return true;
    if (!options_.canAsk) {
        questionRefused_ = true;
        return false;
    }
    std::cerr << asTerminalText(question) << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalView::setProgress(int percent) {
    percent_ = percent;
    drawProgressLine();
}

void TerminalView::setJobState(bool running) {
    if (running && !running_) jobStart_ = std::chrono::steady_clock::now();
    running_ = running;
    if (!running) clearProgressLine();
}

void TerminalView::startTimer(int ms, std::function<void()> fire) {
    timers_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(fire)});
}

int TerminalView::runDueTimers(int idleMs) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Timer> due;
    auto notDue = std::partition(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due > now; });
    std::move(notDue, timers_.end(), std::back_inserter(due));
    timers_.erase(notDue, timers_.end());
    for (auto& t : due) t.fire();
    int wait = idleMs;
    for (const auto& t : timers_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
        wait = std::min<int>(wait, static_cast<int>(std::max<int64_t>(left, 0)));
    }
    return wait;
}

void TerminalView::clearProgressLine() {
    if (!options_.progressBar || options_.json) return;
    std::cerr << "\r\033[K" << std::flush;
}

void TerminalView::drawProgressLine() {
    if (!options_.progressBar || options_.json || !running_) return;
    const int width = std::clamp(console::terminalWidth() - 40, 10, 50);
    const int filled = width * std::clamp(percent_, 0, 100) / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::string left;
    if (gFirmware >= 0) {
        left = " " + minutesAndSeconds(secondsLeft(percent_, getLastLine(), gFormatMemory)) + " left";
    }
    std::cerr << "\r\033[K[" << bar << "] " << percent_ << "%" << left << std::flush;
}

int exitStatusFor(int code) {
    static const int kCodesWithText[] = {err::kPortNotReady,    err::kPortIo,      err::kCancelled,
                                         err::kNoAnswer,        err::kNotEligible, err::kLoggerException,
                                         err::kLastLine,        err::kConversion,  err::kProgramming,
                                         err::kRestart,         err::kInvalidAnswer, err::kNoMatch,
                                         err::kFormat,          err::kInfoOnly};
    if (code == 0) return 0;
    return std::find(std::begin(kCodesWithText), std::end(kCodesWithText), code) != std::end(kCodesWithText) ? code
                                                                                                           : 1;
}

}  // namespace vantrel
