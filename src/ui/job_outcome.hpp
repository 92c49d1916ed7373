#pragma once
// How a run (a job and its automatic repeats) ended, as one value that the job logic makes once
// and every front end reads: the terminal's summary and JSON result, the station's row and log,
// the windows' final message. No view has to work any of it out again from texts.
#include <cstdint>
#include <optional>
#include <string>

#include "firmware/signature.hpp"
#include "link/notifications.hpp"
#include "procedure/logger_steps.hpp"
#include "ui/logger_summary.hpp"

namespace vantrel {

// The image a job chose (or would have written).
struct OutcomeImage {
    int32_t source = -1;  // catalogue source: 0 the file, 1.. a built-in image; -1 none chosen
    std::string version;  // "1.24"; empty when none was chosen
    std::string file;     // the file's path as given; empty for a built-in image
    std::string hash;     // the file's SHA-256; empty for a built-in image
};

struct JobOutcome {
    int code = 0;      // the exit status (0 success)
    int ending = 0;    // what the job ended with: 0 done, else the error code (link/eorv.hpp)
    std::string text;  // the final message as shown, with its note on the logger
    const char* note = nullptr;        // where the logger stands (ui/logger_note), when it is told
    LoggerSummary logger;              // what the logger said of itself before the update
    std::optional<uint16_t> platform;  // as its bootloader reported it
    std::string versionBefore;         // "1.16"; empty until the application told it
    // What the logger's application answered after its restart (or after it was left running);
    // empty when it did not answer.
    std::string versionAfter;
    bool written = false;      // a data line went out: the logger's firmware was replaced
    bool leftRunning = false;  // nothing written, and the application answers again
    OutcomeImage image;
    std::optional<SignatureVerdict> signature;  // of the file, when the job wrote one
    double seconds = 0;                         // from the run's first job to its end
};

// What the notifications of a run tell beyond their texts, gathered as they come.
class OutcomeNotes {
  public:
    void noted(const Notification& n);
    void clear() { *this = {}; }

    LoggerSummary logger;
    std::optional<uint16_t> platform;
    std::string versionAfter;
    bool leftRunning = false;

  private:
    bool finishSent_ = false;  // the next version answer is the new firmware's
};

}  // namespace vantrel
