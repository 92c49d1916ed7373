// Eight loggers updated in one run: eight vantrel-sim, each paced at 9600 baud on its own pty,
// and one vantrel-update with eight --port. Wall time against the slowest logger's own floor
// (its characters at 10 bits / 9600 baud plus the fixed waits), the updater's CPU share and its
// peak resident memory.
//   bench_several_ports <dir with vantrel-update and vantrel-sim>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire_pace.hpp"

using namespace vantrel::bench;

namespace {

constexpr double kGoalPeakMiB = 30;
constexpr int kLoggers = 8;

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-ports-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<pid_t> sims;
    std::vector<std::string> update = {(bin / "vantrel-update").string(), "--yes"};
    const auto links = startPacedLoggers(bin, dir, kLoggers, sims);
    for (const auto& link : links) update.insert(update.end(), {"--port", link});

    const Measured run = runMeasured(update, dir, "update");
    stopAll(sims);

    if (!run.succeeded()) {
        std::fprintf(stderr, "the update failed:\n%s", slurp(dir / "update.err").c_str());
        return 1;
    }
    double slowestFloor = 0;
    for (const auto& link : links) {
        double floor = 0;
        if (!loggerFloor(link, floor)) return 1;
        slowestFloor = std::max(slowestFloor, floor);
    }
    fs::remove_all(dir);

    const double wall = run.wallSeconds;
    std::printf(
        "%d loggers updated at once at 9600 baud: wall %.2f s, slowest logger's floor %.2f s\n",
        kLoggers, wall, slowestFloor);
    std::printf("wall time / slowest floor: %.4f  goal <= %.2f  %s\n", wall / slowestFloor,
                kGoalWallOverFloor, wall / slowestFloor <= kGoalWallOverFloor ? "met" : "MISSED");
    std::printf("updater CPU time / wall time: %.3f %%  goal <= %.0f %%  %s\n",
                100 * run.cpuSeconds / wall, 100 * kGoalCpuShare,
                run.cpuSeconds / wall <= kGoalCpuShare ? "met" : "MISSED");
    std::printf("updater peak resident memory: %.1f MiB  goal <= %.0f MiB  %s\n", run.peakMiB,
                kGoalPeakMiB, run.peakMiB <= kGoalPeakMiB ? "met" : "MISSED");
    return 0;
}
