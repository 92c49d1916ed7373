#pragma once
// What the jobs of one run (a job and its automatic repeats) last sent that changed where the
// logger stands. The worker records each step as it takes it; the front end reads the record
// after the final notification to tell the user where the logger was left (ui/logger_note).
#include <atomic>
#include <cstdint>

namespace vantrel {

enum class LoggerStep : uint8_t {
    none,                 // nothing sent that moves the logger
    switchRequested,      // the start-bootloader command went out
    switched,             // ...and the bootloader answered after it
    foundInBootloader,    // the bootloader answered the run's first ask: an earlier run left it
    begun,                // the begin request went out: the bootloader starts programming
    writing,              // the first data line went out
    vectorTableDone,      // the vector table was written and read back: every line is in place
    finishRequested,      // the finish request went out: the logger restarts into the new firmware
    applicationAnswered,  // an application answered the identity command: it runs
    stayedInApplication,  // the application answered again after the start-bootloader command
};

// Shared by the front end and the run's workers (one at a time); the last step wins, so a
// repeat that starts over (begin again after an earlier vector table) is told as it stands.
struct LoggerSteps {
    std::atomic<LoggerStep> last{LoggerStep::none};
    // A data line went out in one of the run's jobs: the logger's old firmware is gone.
    std::atomic<bool> wrote{false};
    // The version of the application that answered the run's first job, -1 until one did: a
    // repeat that meets the bootloader this run switched to still knows what the logger ran.
    std::atomic<int32_t> runningVersion{-1};
};

}  // namespace vantrel
