#pragma once
// One update job's state, shared by the front end that starts the job and the worker that runs
// it: the settings the job runs with, its firmware selection and its cancel flag. The front end
// fixes the settings and the selection before the worker starts; then the worker reads the
// settings, writes the selection while it chooses the image, and polls the cancel flag before
// every attempt of an exchange, which the front end may set at any time.
//
// The single window's job is the program's one context, programJob(); its members carry the
// names every part of the program knows them by (gCancel and gFirmware here, the settings in
// procedure/settings.hpp). Several jobs at once (one per port) each have a context of their own.
#include <atomic>
#include <cstdint>
#include <memory>

namespace vantrel {

// What the device procedure is asked to do. The link carries them to it and reads none.
struct JobSettings {
    bool checkClass = true;     // the image's class must equal the logger's update class
    bool checkPlatform = true;  // the image's platform must equal the logger's
    bool checkModel = true;     // a running application must be a Vantrel 1.x
    bool formatMemory = false;  // format the measurement memory after the update
    bool readInfoOnly = false;  // stop after identification and selection
    // Stop after the first identity answer: nothing else is sent, the logger stays as it is.
    bool identityOnly = false;
    // Leave a running logger alone when its firmware is not older than the update's.
    bool onlyOutdated = false;
};

struct JobContext {
    // Written by the front end only while no worker of this context runs.
    JobSettings settings;
    // The firmware source: -1 the built-in images (the worker then writes the one it chose),
    // 0 the loaded file.
    std::atomic<int32_t> firmware{-1};
    std::atomic<bool> cancel{false};
};

namespace detail {
// Constant-initialised, so that it and the names below are there before any code runs.
inline constinit JobContext programJobState;
}  // namespace detail

// The program's one context. It lives as long as the program (the pointer owns nothing).
inline std::shared_ptr<JobContext> programJob() {
    return std::shared_ptr<JobContext>(std::shared_ptr<JobContext>(), &detail::programJobState);
}

// The program's context under the names the program's parts use.
inline std::atomic<bool>& gCancel = detail::programJobState.cancel;         // set by Cancel
inline std::atomic<int32_t>& gFirmware = detail::programJobState.firmware;  // the selected source

}  // namespace vantrel
