#pragma once
// What the link reads of a job: the cancel flag, which the front end may set at any time and the
// worker polls before every attempt of an exchange. What the job is (its settings, its firmware)
// belongs to the device procedure, whose job context is a JobControl with those added; the link
// hands a worker the whole object and reads only this part.
#include <atomic>

namespace vantrel {

struct JobControl {
    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;
    virtual ~JobControl() = default;

    std::atomic<bool> cancel{false};
};

}  // namespace vantrel
