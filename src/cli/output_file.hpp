#pragma once
// What the command line checks of a report or trace path before it writes there.
#include <string>

namespace vantrel::console {

// Whether `path` is the file that standard output or standard error already write to
// (`--report /dev/stdout`, or the file both are redirected to): the two writers would garble
// each other. The null device is no such file: nothing written there can be garbled.
bool isStandardOutputOrError(const std::string& path);

// A named pipe as an output file: opening it waits for a reader, for ever when none comes. The
// guard opens it without waiting and, when a reader is there, holds it open while the caller
// opens the file for its stream, so that the reader cannot see the end of the data in between.
// For anything but a named pipe it does nothing.
class PipeGuard {
  public:
    explicit PipeGuard(const std::string& path);
    ~PipeGuard();
    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;
    // A named pipe that no program reads from: writing to it would wait for ever.
    bool noReader() const { return noReader_; }

  private:
    int fd_ = -1;
    bool noReader_ = false;
};

// What a failed write of standard output is called, before the system's reason.
inline constexpr const char* kCannotWriteStandardOutput = "cannot write to standard output: ";

// The reason given for a pipe without a reader.
inline constexpr const char* kNoReader = "no program reads from this pipe";

}  // namespace vantrel::console
