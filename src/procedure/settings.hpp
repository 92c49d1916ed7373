#pragma once
// The program's settings (options and internal mode), under the names every part of the program
// knows them by. The job settings are those of the program's one job context (programJob()),
// which the single window's jobs run with and from which every other job takes its snapshot. The
// front end fixes them before it starts a job; the worker only reads them.
#include <atomic>
#include <cstdint>

#include "link/comm_thread.hpp"  // WorkerClass
#include "link/job_context.hpp"  // gCancel, gFirmware

namespace vantrel {

extern bool& gCheckClass;     // the image's class must equal the logger's update class
extern bool& gCheckPlatform;  // the image's platform must equal the logger's
extern bool& gCheckModel;     // a running application must be a Vantrel 1.x
extern bool& gFormatMemory;   // format the measurement memory after the update
extern bool& gReadInfoOnly;   // stop after identification and selection (taken at job start)
// The window's file mode: 0 normal, 1 internal, 2 internal with file selection. Not a job's
// setting, but kept with the others so that one reset returns the program to its start.
extern std::atomic<int32_t> gFileMode;

// No setting says whether the "Read info only" choice may be offered: the update procedure
// always offers it, so the window shows it exactly in internal mode.

// Back to the defaults (every program start begins from them; tests call it between cases).
void resetSettings();

}  // namespace vantrel
