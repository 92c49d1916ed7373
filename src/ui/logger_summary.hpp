#pragma once
// What one job found out about its logger, for the summaries of several ports (the command
// line's table, the station's rows and its log): the class and version it had before, and the
// version the chosen image gave it.
#include <cstdint>
#include <string>

#include "firmware/catalogue.hpp"
#include "link/notifications.hpp"

namespace vantrel {

struct LoggerSummary {
    std::string loggerClass;    // empty until the application has answered
    std::string versionBefore;  // "1.16"; empty until known
    // The first identity answer as it came, the bootloader's too; -1 until it came.
    int32_t classCode = -1;
    int32_t versionWord = -1;
    int32_t blid = -1;      // once the job has told it
    bool upToDate = false;  // the job left the logger alone: its firmware is not older

    // Takes the class and version of the first identity answer of the logger's application
    // (a bootloader's answer says nothing about the firmware it had).
    void noted(const Notification& n);
    void clear() { *this = {}; }

  private:
    void notedIdentity(const Notification& n);
    bool versionPending_ = false;
    bool identityPending_ = false;
};

// "1.16" for a version word (major in the high byte).
std::string versionText(int32_t word);
// The version the logger has after a successful job of the file `file` (null: the built-in
// images) that chose catalogue source `source`.
std::string versionOfSource(const SharedFirmware& file, int32_t source);

}  // namespace vantrel
