#pragma once
// The station's log: one CSV row per finished job, appended and flushed the moment the job ends,
// so that a crash or a pulled plug loses nothing that was already decided. A file that cannot be
// written is reported, never fatal: the loggers on the line matter more than the log.
#include <string>

namespace vantrel {

// One finished job.
struct LogEntry {
    std::string time;  // ISO 8601 local time with its zone offset
    std::string port;
    std::string loggerClass;
    std::string versionBefore;
    std::string versionAfter;
    std::string result;    // the final message, on one line
    int exitCode = 0;      // the command line's exit status for the job
    double seconds = 0;    // from the start to the end of the job, repeats included
    std::string firmware;  // "built-in images", or the file with its signature's verdict
};

// The first line of a new log.
extern const char* const kLogHeader;

// One CSV field: quoted (quotes doubled) when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);
// One CSV line (without its line end): fields with a comma, a quote or a line break are quoted.
std::string csvLine(const LogEntry& entry);

class StationLog {
  public:
    // An empty path: no log.
    void setPath(const std::string& path);
    const std::string& path() const { return path_; }
    // Appends the entry (the header first when the file is new or empty); false when it could
    // not be written, with the reason in problem().
    bool append(const LogEntry& entry);
    // Whether the file can be appended to now (and the reason in problem() when not).
    bool check();
    // "The log file "x" cannot be written (Permission denied); the jobs go on without it."; empty
    // after the last write succeeded.
    const std::string& problem() const { return problem_; }

  private:
    bool write(const std::string& text);

    std::string path_;
    std::string problem_;
};

}  // namespace vantrel
