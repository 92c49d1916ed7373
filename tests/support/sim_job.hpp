#pragma once
// Runs one worker job against the in-process simulated logger in virtual time and
// collects everything it posted.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "link/clock.hpp"
#include "link/comm_thread.hpp"
#include "link/notifications.hpp"
#include "procedure/job_context.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/simulated_logger.hpp"
#include "sim/simulated_port.hpp"

namespace vantrel::testing_support {

inline bool isFinal(const Notification& n) {
    return n.kind == kind::kDone || n.kind == kind::kError || n.kind == kind::kLinkFailure;
}

struct JobResult {
    std::vector<Notification> posts;
    int64_t virtualMs = 0;

    const Notification& final() const { return posts.back(); }
    std::vector<Notification> ofKind(uint32_t k) const {
        std::vector<Notification> out;
        for (const auto& n : posts)
            if (n.kind == k) out.push_back(n);
        return out;
    }
    bool has(uint32_t k, int32_t v) const {
        for (const auto& n : posts)
            if (n.kind == k && n.value == v) return true;
        return false;
    }
};

// One job of `workerClass` in `env`, whose clock is `clock`; waits (real time) until the
// worker has ended.
inline JobResult runJob(WorkerEnvironment env, const std::shared_ptr<VirtualClock>& clock,
                        TCommThreadClass workerClass = &workerOf<TVantrelCommThread>,
                        const std::string& port = "sim") {
    auto queue = std::make_shared<NotificationQueue>();
    TCommThread::Create(workerClass, queue, TCmd::tCMD0, port, std::move(env));
    JobResult result;
    Notification n;
    while (queue->waitPop(n, 30000)) {
        result.posts.push_back(n);
        if (isFinal(n)) break;
    }
    EXPECT_TRUE(TCommThread::waitForWorkers(30000));
    Notification extra;
    EXPECT_FALSE(queue->tryPop(extra)) << "a post after the final notification";
    result.virtualMs = clock->nowMs();
    return result;
}

// One job of `workerClass` against `logger` in virtual time.
// A job with the default settings and the built-in images.
inline JobResult runSimJob(const std::shared_ptr<sim::SimulatedLogger>& logger,
                           TCommThreadClass workerClass = &workerOf<TVantrelCommThread>,
                           const std::string& port = "sim") {
    auto clock = std::make_shared<VirtualClock>();
    WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
    env.job = std::make_shared<JobContext>(JobSettings{});
    return runJob(std::move(env), clock, workerClass, port);
}

inline std::shared_ptr<sim::SimulatedLogger> makeLogger(sim::LoggerConfig config = {}) {
    return std::make_shared<sim::SimulatedLogger>(std::move(config));
}

// A simulated logger that does not answer its first `times` identity requests (0: never).
inline std::shared_ptr<sim::SimulatedLogger> makeSilentLogger(int times) {
    sim::LoggerConfig config;
    config.faults = {sim::FaultRule{sim::FaultKind::silent, sim::Exchange::identity, 1, times}};
    return makeLogger(config);
}

// The logger's memory after an update with catalogue source `source` (0: `file`), as the
// simulator lists it: every 64-byte type-0 line, ascending, then the end record.
inline std::vector<std::string> imageMemoryLines(int32_t source,
                                                 const SharedFirmware& file = nullptr) {
    std::vector<std::string> expected;
    TBl3FileHeader scratch;
    int32_t last = 0;
    std::string line;
    for (int32_t i = 0; i < getLastLine(file, source); ++i) {
        accessFirmware(file, source, 2, i, line, last, scratch);
        if (line.size() == 139 && line.rfind(":40", 0) == 0 && line.substr(7, 2) == "00")
            expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    expected.push_back(":00000001FF");
    return expected;
}

// Every 64-byte type-0 line of catalogue source `source` is in the logger's memory, and
// nothing else is.
inline ::testing::AssertionResult memoryEqualsImage(const sim::SimulatedLogger& logger,
                                                    int32_t source,
                                                    const SharedFirmware& file = nullptr) {
    const auto expected = imageMemoryLines(source, file);
    const auto actual = logger.memoryLines();
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "memory holds " << actual.size() - 1 << " blocks, image " << expected.size() - 1;
}

// A job's inputs as values: each test sets `settings` and `file` (null: the built-in images);
// runSimJob and runJob then run a job of them, whose context stays in `lastJob`.
class SettingsReset : public ::testing::Test {
  protected:
    JobSettings settings;
    SharedFirmware file;
    bool cancel = false;  // the job starts cancelled
    std::shared_ptr<JobContext> lastJob;

    WorkerEnvironment withJob(WorkerEnvironment env) {
        lastJob = std::make_shared<JobContext>(settings, file);
        lastJob->cancel = cancel;
        env.job = lastJob;
        return env;
    }
    JobResult runJob(WorkerEnvironment env, const std::shared_ptr<VirtualClock>& clock,
                     TCommThreadClass workerClass = &workerOf<TVantrelCommThread>,
                     const std::string& port = "sim") {
        return testing_support::runJob(withJob(std::move(env)), clock, workerClass, port);
    }
    JobResult runSimJob(const std::shared_ptr<sim::SimulatedLogger>& logger,
                        TCommThreadClass workerClass = &workerOf<TVantrelCommThread>,
                        const std::string& port = "sim") {
        auto clock = std::make_shared<VirtualClock>();
        return runJob(sim::inProcessEnvironment(logger, clock), clock, workerClass, port);
    }
    // The firmware source the last job chose.
    int32_t chosen() const { return lastJob ? lastJob->firmware.load() : kNoFirmware; }
};

}  // namespace vantrel::testing_support
