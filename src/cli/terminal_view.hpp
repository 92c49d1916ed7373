#pragma once
// The job logic's view on a terminal: report lines on standard output the moment they
// happen, messages on standard error, a progress bar on standard error when it is a
// terminal, questions answered on the terminal (or by --yes), JSON when asked for.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/notifications.hpp"
#include "ui/job_view.hpp"

namespace vantrel {

struct TerminalOptions {
    std::string port;
    bool assumeYes = false;
    bool json = false;
    bool progressBar = false;   // standard error is a terminal
    bool canAsk = false;        // standard input is a terminal
    std::string reportFile;
};

class TerminalView : public JobView {
public:
    explicit TerminalView(TerminalOptions options);

    void addReportLine(const std::string& line) override;
    void clearReport() override {}
    void setStatus(const std::string& text) override;
    void showInfo(const std::string& text) override;
    bool confirm(const std::string& question) override;
    void setProgress(int percent) override;
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool running) override;
    void startTimer(int ms, std::function<void()> fire) override;
    std::string portText() const override { return options_.port; }
    bool readInfoOnlyTicked() const override { return readInfoOnly_; }
    void jobFinished(int code) override { finishedCode_ = code; }

    void setReadInfoOnly(bool on) { readInfoOnly_ = on; }
    // A question would be asked but cannot be (no terminal, no --yes).
    bool questionRefused() const { return questionRefused_; }
    std::optional<int> finishedCode() const { return finishedCode_; }
    // Logs a notification as JSON (with --json) before the job logic handles it.
    void logNotification(const Notification& n);
    // One line on standard error after the error text, saying what happened to the port
    // (e.g. "in use by another program"), so that the user knows what to do. Nothing when empty.
    void explainPortFailure(const std::string& description);
    // Runs the timers that are due; returns the milliseconds until the next one (or `idleMs`).
    int runDueTimers(int idleMs);
    bool reportFileOk() const { return !options_.reportFile.empty() ? report_.good() : true; }

private:
    void clearProgressLine();
    void drawProgressLine();

    TerminalOptions options_;
    std::ofstream report_;
    bool readInfoOnly_ = false;
    bool questionRefused_ = false;
    bool running_ = false;
    int percent_ = 0;
    std::string status_;
    std::chrono::steady_clock::time_point jobStart_;
    std::optional<int> finishedCode_;
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fire;
    };
    std::vector<Timer> timers_;
};

// Exit status for a job that ended with `code`.
int exitStatusFor(int code);

}  // namespace vantrel
