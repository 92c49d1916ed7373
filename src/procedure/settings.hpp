#pragma once
// Program-wide settings of an update. The front end fixes them before it starts a job
// (defaults, options, internal mode); the worker only reads them, except gCancel, which
// the front end sets and the worker polls. Atomics, so a reader on another thread never races.
#include <atomic>
#include <cstdint>

#include "link/comm_thread.hpp"  // gCancel, WorkerClass

namespace vantrel {

extern std::atomic<bool> gCheckClass;     // the image's class must equal the logger's update class
extern std::atomic<bool> gCheckPlatform;  // the image's platform must equal the logger's
extern std::atomic<bool> gCheckModel;     // a running application must be a Vantrel 1.x
extern std::atomic<bool> gFormatMemory;   // format the measurement memory after the update
extern std::atomic<bool> gReadInfoOnly;   // stop after identification and selection
extern std::atomic<bool> gInfoOnlyAvailable;  // the "Read info only" choice may be offered
extern std::atomic<int32_t> gFileMode;  // 0 normal, 1 internal, 2 internal with file selection

// The settings one job runs with, taken when it starts.
struct JobSettings {
    bool checkClass = true;
    bool checkPlatform = true;
    bool checkModel = true;
    bool formatMemory = false;
    bool readInfoOnly = false;
};

// The program-wide settings as they stand now.
JobSettings currentSettings();

// What belongs to one job when several run at once (one per port): its settings, its firmware
// selection (the job's gFirmware: -1 the built-in images, 0 the loaded file, then the chosen
// source) and its cancel flag (the job's gCancel). A job started without one uses the
// program-wide settings, gFirmware and gCancel. The loaded file itself (FirmwareLines,
// FileHeader) is shared and only read while jobs run.
struct JobContext {
    JobSettings settings;
    std::atomic<int32_t> firmware{-1};
    std::atomic<bool> cancel{false};
};

// Back to the defaults (every program start begins from them; tests call it between cases).
void resetSettings();

}  // namespace vantrel
