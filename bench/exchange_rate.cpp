// Frame and line exchanges per second over a pseudo-terminal against the unpaced simulated
// logger: the program's own cost per exchange, with the real serial port code.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/comm_thread.hpp"
#include "link/hex_record.hpp"
#include "sim/pty_server.hpp"
#include "sim/simulated_logger.hpp"

namespace vantrel {
namespace {

// Runs one worker job that times two loops against a simulated logger started in its bootloader:
// short command frames first, then full record lines. The job leaves its two rates in gRates, and
// main reads them after the queue has delivered the ending and the workers have been waited for.
// An ending other than kDone gives exit code 1; a missed goal is only printed.
constexpr int kExchanges = 20000;
constexpr double kGoalPerSecond = 5000;

struct Rates {
    std::atomic<double> framesPerSecond{0};
    std::atomic<double> linesPerSecond{0};
};
Rates gRates;

// Reads the clock itself, so the call has to follow the timed loop directly. 20000 exchanges in
// 2.5 s give 8000.
double perSecond(int count, std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return count / elapsed.count();
}

class ExchangeBench : public TCommThread {
  protected:
    JobEnding process() override {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kExchanges; ++i) command(true, protocol::kCmdReadIdentity);
        gRates.framesPerSecond = perSecond(kExchanges, start);

        uint8_t data[64];
        // The cast keeps the low byte: i = 7 gives 259, stored as 3. As 37 is odd, no value
        // repeats within the 64 bytes.
        for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i * 37);
        flash.setRecord(64, 0x0400, protocol::kDataType, data);
        recordToLine(flash);
        const std::string line = flash.FlashLine;
        // The clock restarts only here, so building the record and its line does not count in the
        // line rate.
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kExchanges; ++i) transferLine(line, 64, true);
        gRates.linesPerSecond = perSecond(kExchanges, start);
        return JobEnding::completed;
    }
};

}  // namespace
}  // namespace vantrel

int main() {
    using namespace vantrel;
    sim::LoggerConfig config;
    config.startInBootloader = true;
    auto logger = std::make_shared<sim::SimulatedLogger>(config);
    sim::PtyServer server(logger);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.serve(stop); });

    auto queue = std::make_shared<NotificationQueue>();
    WorkerEnvironment env;
    env.job = std::make_shared<JobControl>();
    TCommThread::Create(&workerOf<ExchangeBench>, queue, TCmd::tCMD0, server.slavePath(),
                        std::move(env));
    Notification n;
    // Progress notices are dropped; the first notice of another kind, or a false return from
    // waitPop, ends the loop.
    while (queue->waitPop(n, 600000) && n.kind == kind::kProgress) {
    }
    // The workers are waited for while the logger still answers. The join has to come before main
    // returns, because the serving lambda holds references to server and stop.
    TCommThread::waitForWorkers(10000);
    stop = true;
    serving.join();
    if (n.kind != kind::kDone) {
        std::fprintf(stderr, "exchange benchmark failed: kind %u value %d\n", n.kind, n.value);
        return 1;
    }
    const double frames = gRates.framesPerSecond;
    const double lines = gRates.linesPerSecond;
    std::printf(
        "frame exchanges per second (8 + 8 bytes, pty, unpaced logger): %.0f  goal >= %.0f  %s\n",
        frames, kGoalPerSecond, frames >= kGoalPerSecond ? "met" : "MISSED");
    std::printf(
        "line exchanges per second (139 + 139 characters, pty, unpaced logger): %.0f  goal >= %.0f "
        " %s\n",
        lines, kGoalPerSecond, lines >= kGoalPerSecond ? "met" : "MISSED");
    return 0;
}
