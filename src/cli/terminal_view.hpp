#pragma once
// The job logic's view on a terminal: report lines on standard output the moment they happen,
// messages on standard error, progress bars on standard error when it is a terminal, questions
// answered on the terminal (or by --yes), JSON when asked for. Several ports share one
// TerminalOutput, each with its own TerminalView: then every line carries its port.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "firmware/signature.hpp"
#include "link/status.hpp"
#include "ui/job_view.hpp"
#include "ui/logger_summary.hpp"

namespace vantrel {

// One --json object, its members in the order written.
using JsonObject = nlohmann::ordered_json;

// An object of `type` with the members every object begins with: time and port.
JsonObject jsonEvent(const char* type, const std::string& port);

struct TerminalOptions {
    bool assumeYes = false;
    bool json = false;
    bool progressBar = false;  // standard error is a terminal
    bool canAsk = false;       // standard input is a terminal
    bool prefixPorts = false;  // several ports: every line begins with its port
    // The jobs' own lines, messages and JSON are kept to the views (the inventory writes its
    // table from them at the end).
    bool quiet = false;
};

// One progress bar (one port).
struct ProgressSlot {
    std::string port;
    bool running = false;
    int percent = 0;
    double secondsLeft = -1;  // < 0: not known yet
};

// Everything the command line writes, for every port: standard output, standard error, the
// report file and the progress bars. Remembers the first failed write of each output.
class TerminalOutput {
  public:
    explicit TerminalOutput(TerminalOptions options);

    const TerminalOptions& options() const { return options_; }
    // Opens the report file and writes its header; exit 5 with the system's reason when it cannot
    // be opened.
    Status openReport(const std::string& path, const std::vector<std::string>& header);
    void closeReport(const std::vector<std::string>& footer);

    int addSlot(const std::string& port);
    ProgressSlot& slot(int index) { return slots_[static_cast<size_t>(index)]; }

    void reportLine(const std::string& port, const std::string& line);
    // A message on standard error (the port before it when several).
    void message(const std::string& port, const std::string& text);
    void json(const JsonObject& object);
    // Plain text on standard output (a table that is the run's result).
    void write(const std::string& text);
    bool confirm(const std::string& question);
    bool questionRefused() const { return questionRefused_; }
    void redrawBars();
    void clearBars();

    // "cannot write to standard output: ..." for each output whose write failed; empty when none.
    std::vector<std::string> writeFailures() const;

  private:
    void checkStdout();
    void checkReport();

    TerminalOptions options_;
    std::ofstream report_;
    std::string reportPath_;
    std::vector<ProgressSlot> slots_;
    int drawnLines_ = 0;
    bool questionRefused_ = false;
    std::string stdoutFailure_, reportFailure_;
};

class TerminalView : public JobView {
  public:
    TerminalView(TerminalOutput& out, std::string port);

    void addReportLine(const std::string& line) override;
    void clearReport() override {}
    void setStatus(const std::string&) override {}
    void showInfo(const std::string& text) override;
    // Answers at once, from the terminal (or --yes).
    void ask(const std::string& question, std::function<void(bool)> answer) override {
        answer(out_.confirm(question));
    }
    void setProgress(int percent) override;
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool running) override;
    void startTimer(int ms, std::function<void()> fire) override;
    std::string portText() const override { return port_; }
    bool readInfoOnlyTicked() const override { return readInfoOnly_; }
    void jobEnded(const JobOutcome& outcome) override;
    void notified(const Notification& n, const std::string& shown) override;

    void setReadInfoOnly(bool on) { readInfoOnly_ = on; }
    // The verdict on the firmware file's signature, for the JSON result (update from a file).
    void setFirmwareSignature(SignatureVerdict verdict) { signature_ = std::move(verdict); }
    // How many seconds of the update are left (the job logic's model); nothing while unknown.
    void setTimeLeft(std::function<std::optional<double>()> secondsLeft) {
        secondsLeft_ = std::move(secondsLeft);
    }
    std::optional<int> finishedCode() const {
        return outcome_ ? std::optional<int>(outcome_->code) : std::nullopt;
    }
    // How the port's run ended; empty until it has.
    const std::optional<JobOutcome>& outcome() const { return outcome_; }
    // What happened to the port, when it is to blame (set when the job ended).
    const std::string& portReasonText() const { return reason_; }
    // Where the job's end finds what happened to the port (e.g. "in use by another program").
    void setPortReason(std::function<std::string(int code)> reason) {
        portReason_ = std::move(reason);
    }
    // Ends the port's run without a job (the port check failed): message, JSON, code.
    void endWithoutJob(int code, const std::string& text, const std::string& portReason = {});
    // One line on standard error after the error text, saying what happened to the port, so that
    // the user knows what to do. Nothing when the port is not to blame.
    void explainPortFailure();
    // Runs the timers that are due; returns the milliseconds until the next one (or `idleMs`).
    int runDueTimers(int idleMs);

    // For the summary: what the logger said and how long the port's run took.
    LoggerSummary logger() const;
    double seconds() const;

  private:
    TerminalOutput& out_;
    std::string port_;
    int slot_;
    bool readInfoOnly_ = false;
    std::optional<SignatureVerdict> signature_;
    std::function<std::optional<double>()> secondsLeft_;
    std::optional<JobOutcome> outcome_;
    std::function<std::string(int)> portReason_;
    std::string reason_;  // what happened to the port, when it is to blame
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fire;
    };
    std::vector<Timer> timers_;
};

// Text as valid UTF-8 for JSON: a byte that is not part of UTF-8 is read as the character
// U+0080..U+00FF of the same number (Latin-1), so that no name is lost.
std::string validUtf8(const std::string& text);

// A JSON object's members for a firmware file's signature: "signature" (signatureState), and
// "key_id" and "trusted_comment" where the verdict names them.
void addSignatureMembers(JsonObject& object, const SignatureVerdict& verdict);

}  // namespace vantrel
