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
    for (int i = 0; i < kLoggers; ++i) {
        const std::string port = (dir / ("logger" + std::to_string(i))).string();
        sims.push_back(startPacedLogger(bin, port));
        update.insert(update.end(), {"--port", port});
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t updater =
        spawn(update, (dir / "update.out").string(), (dir / "update.err").string());
    int status = 0;
    rusage usage{};
    wait4(updater, &status, 0, &usage);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    for (const pid_t sim : sims) kill(sim, SIGTERM);
    for (const pid_t sim : sims) waitpid(sim, nullptr, 0);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the update failed:\n%s", slurp(dir / "update.err").c_str());
        return 1;
    }
    double slowestFloor = 0;
    for (int i = 0; i < kLoggers; ++i) {
        unsigned long long received = 0, sent = 0;
        const std::string stats = slurp(dir / ("logger" + std::to_string(i) + ".err"));
        if (std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu",
                        &received, &sent) != 2) {
            std::fprintf(stderr, "no statistics from simulator %d: %s\n", i, stats.c_str());
            return 1;
        }
        const double floor =
            static_cast<double>(received + sent) * kBitsPerCharacter / kBaud + kFixedWaitsSeconds;
        slowestFloor = std::max(slowestFloor, floor);
    }
    fs::remove_all(dir);

    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux: kilobytes
    std::printf(
        "%d loggers updated at once at 9600 baud: wall %.2f s, slowest logger's floor %.2f s\n",
        kLoggers, wall.count(), slowestFloor);
    std::printf("wall time / slowest floor: %.4f  goal <= %.2f  %s\n", wall.count() / slowestFloor,
                kGoalWallOverFloor,
                wall.count() / slowestFloor <= kGoalWallOverFloor ? "met" : "MISSED");
    std::printf("updater CPU time / wall time: %.3f %%  goal <= %.0f %%  %s\n",
                100 * cpu / wall.count(), 100 * kGoalCpuShare,
                cpu / wall.count() <= kGoalCpuShare ? "met" : "MISSED");
    std::printf("updater peak resident memory: %.1f MiB  goal <= %.0f MiB  %s\n", peakMiB,
                kGoalPeakMiB, peakMiB <= kGoalPeakMiB ? "met" : "MISSED");
    return 0;
}
