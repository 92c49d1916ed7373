#pragma once
// One update job's inputs and its two shared flags. The front end builds the settings and picks
// the firmware before the worker starts, and neither changes afterwards: a job runs with the
// values it was started with, whatever a window does meanwhile. The worker writes the selection
// while it chooses the image and polls the cancel flag before every attempt of an exchange,
// which the front end may set at any time. Every job has a context of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "firmware/catalogue.hpp"
#include "link/job_control.hpp"
#include "procedure/logger_steps.hpp"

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
    // Write an image older than the application the logger runs (else it is left running).
    bool allowOlder = false;
    bool operator==(const JobSettings&) const = default;
};

// The link sees the context as the job's control: the cancel flag it polls.
struct JobContext : JobControl {
    // A job of the file `file` (source 0), or of the built-in images when it is null.
    explicit JobContext(JobSettings jobSettings, SharedFirmware jobFile = nullptr)
        : JobContext(jobSettings, jobFile ? std::vector<SharedFirmware>{jobFile}
                                          : std::vector<SharedFirmware>{}) {}
    // A job of several files, each tried as source 0 in this order (newest first); of the
    // built-in images when there is none.
    JobContext(JobSettings jobSettings, std::vector<SharedFirmware> jobFiles)
        : settings(jobSettings),
          files(std::move(jobFiles)),
          file(files.empty() ? nullptr : files.front()),
          firmware(file ? 0 : -1) {}

    // The file the worker chose among `files` (the first until it has chosen); null for the
    // built-in images.
    SharedFirmware chosenFile() const {
        return files.empty() ? nullptr : files[static_cast<size_t>(fileChoice.load())];
    }

    const JobSettings settings;
    const std::vector<SharedFirmware> files;
    const SharedFirmware file;  // the first of `files`
    // The firmware source: -1 the built-in images (the worker then writes the one it chose),
    // 0 the job's file.
    std::atomic<int32_t> firmware;
    // Which of `files` is source 0: written by the worker while it chooses, before it posts
    // the notifications that name the choice.
    std::atomic<int32_t> fileChoice{0};
    // Where the run's jobs record the steps they sent; may be null. Set before the worker starts.
    std::shared_ptr<LoggerSteps> steps;
};

}  // namespace vantrel
