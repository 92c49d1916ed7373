#pragma once
#include <stdexcept>
#include <string>

namespace vantrel {

// Error codes a job can end with; the texts the user sees are the front end's.
namespace err {
constexpr int kPortNotReady = 10;     // the port could not be opened
constexpr int kPortIo = 11;           // a serial call failed, or a line was written short
constexpr int kCancelled = 20;        // the user asked to cancel
constexpr int kNoAnswer = 30;         // five attempts without a valid answer
constexpr int kNotEligible = 40;      // wrong model, or no bootloader came up
constexpr int kLoggerException = 41;  // the logger flagged an error in its answer
constexpr int kLastLine = 42;         // the image does not end with the end record
constexpr int kConversion = 43;       // an image line does not decode
constexpr int kProgramming = 44;      // an echoed line differs from the line sent
constexpr int kRestart = 45;          // after the restart the logger has another class
constexpr int kInvalidAnswer = 46;    // an information block from the logger is invalid
constexpr int kNoMatch = 47;          // no firmware fits the logger
constexpr int kOlder = 48;     // the chosen image is older than the application the logger runs
constexpr int kFormat = 60;    // a block of the measurement memory did not finish erasing
constexpr int kInfoOnly = 70;  // "read info only" stopped after the selection
// Endings that are no failure: the job stopped on purpose without writing anything. The worker
// returns them (job_ending.hpp); these are the codes the front end is told them by.
constexpr int kIdentityRead = 71;  // only the identity was to be read, and it was
constexpr int kUpToDate = 72;      // only outdated loggers are updated, and this one is not
constexpr int kNoImageFits = 73;   // only outdated loggers are updated, and no image fits this one
}  // namespace err

// The worker's exception: an error code and, for serial failures, the failing call's name.
class EOrv : public std::runtime_error {
  public:
    explicit EOrv(int code) : std::runtime_error(""), iException(code) {}
    EOrv(int code, const std::string& sMsg) : std::runtime_error(sMsg), iException(code) {}
    EOrv(int code, const char* sMsg) : std::runtime_error(sMsg), iException(code) {}
    EOrv(int code, int iInfo) : std::runtime_error(std::to_string(iInfo)), iException(code) {}

    int iException;
};

}  // namespace vantrel
