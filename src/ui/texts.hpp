#pragma once
// Every text the user sees about a job, where it goes, and the codes a job or the command line
// ends with. Every view (the windows, the terminal, --json) takes its texts from here.
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/header.hpp"
#include "firmware/refusal_codes.hpp"
#include "link/notifications.hpp"

namespace vantrel {

constexpr const char* kProgramTitle = "Vantrel Firmware Update";

namespace question {
constexpr const char* kClearsMeasurements =
    "This update clears all measurements!\r\nDo you really continue ?";
constexpr const char* kSaveMeasurements =
    "Do you save your measurements ?\r\nDo you really continue without saving ?";
constexpr const char* kCloseDuringJob =
    "The update is not finished!\r\nDo you really close the program ?";
}  // namespace question

// Where a text goes: report, status bar, message box (in this order, unless the status first).
struct Routing {
    bool report = false;
    bool status = false;
    bool message = false;
    bool statusFirst = false;
};

struct RoutedText {
    std::string text;
    Routing routing;
    bool beep = false;
};

// Exit statuses of the command line that are no error code of a job.
namespace exitcode {
constexpr int kSuccess = 0;
constexpr int kFatal = 1;                   // a failure without a code of its own
constexpr int kUsage = kTrustedKeyRefused;  // arguments, no terminal for the question, a refused
                                            // report path, a trusted key that cannot be read
constexpr int kDeclined = 3;                // the question was answered No: nothing was changed
constexpr int kFirmwareFile = kFirmwareFileRefused;  // the firmware file was refused before
                                                     // anything was sent
constexpr int kOutput = kFileNotWritten;  // standard output or the report could not be written
constexpr int kSeveralCodes = 6;          // several ports failed, with different codes
}  // namespace exitcode

// One code a job or the command line can end with: the text the job logic shows for it (kind 10),
// where that goes, and what the code means as the command line's exit status.
struct EndingCode {
    int code;
    const char* text;  // printf format ("%s": the port, or the reason); nullptr: made elsewhere
    Routing routing;
    const char* exitMeaning;  // for --help and the README
};

// Every ending, in ascending order of code.
std::span<const EndingCode> endingCodes();
// The row of `code`, or nullptr.
const EndingCode* findEndingCode(int code);

// Our own texts, next to the logger's.
namespace text {
constexpr const char* kLinkRepeat = "Repeat update because communication error!";
constexpr const char* kFatal = "Fatal Exception has occurred!";
// A repeat's new connection found the serial server's port still taken (or refused).
constexpr const char* kServerPortHeld =
    "server port still held by an earlier connection, trying again";
// A network port's link was lost: the job reconnects. Seconds since the loss, of the patience.
constexpr const char* kReconnecting = "connection lost: reconnecting (%d s of %d)";
// The patience (seconds) is spent without the server back.
constexpr const char* kPatienceSpent =
    "no working connection within %d s (--network-patience): giving up";
// A network port's connection ended by the server, without a reason of its own.
constexpr const char* kServerEndedConnection =
    "the server ended the connection: it restarted, or another client took its port (a server "
    "set to kick its old user does that)";
constexpr const char* kNothingChanged = "Nothing was changed.";
// A give-up: no repeat follows. "%s" is the number of repeats made, or "the first attempt"
// (repeatCount()).
constexpr const char* kGaveUpNoAnswer =
    "Gave up after %s: the logger does not answer! Check the cable, that the logger is switched "
    "on, and the port.";
constexpr const char* kGaveUpLink = "Gave up after %s: the logger stopped answering!";
constexpr const char* kGaveUpProgramming = "Gave up after %s because of programming errors!";
// Added to the completion message when the update formatted the measurement memory.
constexpr const char* kMemoryFormatted = "The measurement memory was formatted.";
// Added to the final message where a job leaves the logger (chosen by ui/logger_note).
constexpr const char* kLeftInBootloader =
    "The logger waits in its bootloader: an update, or switching it off and on, brings it back.";
constexpr const char* kLeftInBootloaderIncomplete =
    "The logger waits in its bootloader with its firmware incomplete: only an update brings it "
    "back.";
constexpr const char* kMayWaitInBootloader =
    "The logger may be waiting in its bootloader: an update, or switching it off and on, brings "
    "it back.";
// Added when the logger was in its bootloader already when the run began (an earlier run).
constexpr const char* kFoundInBootloader =
    "The logger was waiting in its bootloader already (an earlier update did not finish): an "
    "update brings it back.";
// Added when a job ends after the finish request: the logger runs its new firmware unchecked.
constexpr const char* kRestartingWithNewFirmware =
    "The logger restarts with its new firmware; that it answers was not checked. Check the "
    "version the logger shows, or update it once more.";
// The endings of a job that stopped on purpose before the bootloader was asked for (exit 0).
constexpr const char* kIdentityRead =
    "Identity read: nothing else was sent, the logger was left as it was.";
constexpr const char* kUpToDate =
    "The logger is up to date: it was left in its application, nothing was written.";
// The endings of a job that chose not to write. "%u" is the platform the bootloader reported,
// "%s" versions ("1.16") and, for the image that is missing, where the images came from.
constexpr const char* kUpToDateLeftRunning =
    "The logger is up to date for platform %u (%s): it was left running its application, nothing "
    "was written.";
constexpr const char* kUpToDateNotWritten =
    "The logger is up to date for platform %u (%s): nothing was written.";
constexpr const char* kNoImageLeftRunning =
    "%s has no image for platform %u: left running %s, nothing was written.";
constexpr const char* kNoImageNotWritten = "%s has no image for platform %u: nothing was written.";
constexpr const char* kOlderLeftRunning =
    "%s is older than the %s it runs: left running (--allow-older writes it).";
constexpr const char* kOlderNotWritten =
    "%s is older than the %s it runs: nothing was written (--allow-older writes it).";
constexpr const char* kNothingWritten = "Nothing was written.";
// Added to the report when the restarted logger answers another version than the image's header.
constexpr const char* kOtherVersionAfterRestart =
    "The logger answers version %s after its restart; the image's header says %s.";
// Added when the application still answered after the request to start the bootloader: the
// logger was not refused, it did not switch (it was busy, or its application ignores the request).
constexpr const char* kStayedInApplication =
    "The logger still answered as its application after the request to start its bootloader: it "
    "runs its old firmware. Try again; if it happens again, switch the logger off and on first.";
// The answer to a cancel during the format of the measurement memory.
constexpr const char* kFormatFinishesFirst =
    "The format of the measurement memory finishes first: stopped halfway, the memory would be "
    "neither kept nor cleared.";
}  // namespace text

// "1 repeat", "2 repeats".
std::string repeatCount(int repeats);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `rows` as a terminal table: each column as wide as its widest cell plus two spaces, no
// trailing spaces, a line each. Every row has the first row's number of cells.
std::string columnTable(const std::vector<std::vector<std::string>>& rows);

// "hh-nn-ss -> text" with the given local time.
std::string reportLine(const std::string& text, const std::tm& localTime);
std::string reportLineNow(const std::string& text);
// "2026-12-16T05:14:53+01:00": a moment as ISO 8601 local time with its zone offset.
std::string isoTimestamp(std::time_t t);
std::string isoTimestamp(const std::tm& local, const std::tm& utc);

std::string startText(const std::string& port);
// "V%d.%.2d" version of a header, with its class name.
std::string updateCompletedText(const TBl3FileHeader& h);
std::string headerSummary(const char* verb, const TBl3FileHeader& h);
// The text and routing of a job that ended with error code `code` (kind 10); `detail` fills
// the "%s" of codes 10 (the port) and 4 (the reason), shown escaped (ui/shown_text.hpp).
RoutedText errorText(int code, const std::string& detail);

// What a job's texts depend on: its port, its file (null: the built-in images) and the firmware
// source it has chosen.
struct JobTextContext {
    std::string port;
    SharedFirmware file;
    int32_t firmware = -1;
};

// The one turn from a worker notification to what the user sees: text, routing and beep.
// Nothing for kinds that show nothing. Kind 13 gives the repeat text (a give-up is the job
// logic's decision, not the notification's).
std::optional<RoutedText> notificationText(const Notification& n, const JobTextContext& job);

// The name of the class a class notification (kind 20) reports when the logger's application
// answered; nothing when its bootloader did.
std::optional<std::string> applicationClassName(int32_t classValue);

// The command line's exit status for a job that ended with `code` (0 success).
int exitStatusFor(int code);
// The exit statuses as --help lists them and as the README's table shows them.
std::string exitCodesHelp();
std::string exitCodesMarkdown();

}  // namespace vantrel
