// The inventory of 64 loggers in one run: 64 vantrel-sim, each paced at 9600 baud on its own
// pty, and one vantrel-update --inventory with 64 --port. Wall time of the run, the updater's CPU
// time and its peak resident memory; every logger must be read and left in its application.
//   bench_inventory <dir with vantrel-update and vantrel-sim>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "wire_pace.hpp"

using namespace vantrel::bench;

namespace {

constexpr int kLoggers = 64;
constexpr double kGoalWallSeconds = 2.0;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-inventory-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<pid_t> sims;
    std::vector<std::string> inventory = {(bin / "vantrel-update").string(), "--inventory"};
    for (int i = 0; i < kLoggers; ++i) {
        const std::string port = (dir / ("logger" + std::to_string(i))).string();
        sims.push_back(startPacedLogger(bin, port));
        inventory.insert(inventory.end(), {"--port", port});
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t updater =
        spawn(inventory, (dir / "inventory.out").string(), (dir / "inventory.err").string());
    int status = 0;
    rusage usage{};
    wait4(updater, &status, 0, &usage);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    for (const pid_t sim : sims) kill(sim, SIGTERM);
    for (const pid_t sim : sims) waitpid(sim, nullptr, 0);

    const std::string table = slurp(dir / "inventory.out");
    const size_t read = count(table, " application ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || read != kLoggers) {
        std::fprintf(stderr, "the inventory failed (%zu of %d read):\n%s%s", read, kLoggers,
                     table.c_str(), slurp(dir / "inventory.err").c_str());
        return 1;
    }
    fs::remove_all(dir);

    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux: kilobytes
    std::printf("inventory of %d loggers at once at 9600 baud: wall %.2f s  goal <= %.0f s  %s\n",
                kLoggers, wall.count(), kGoalWallSeconds,
                wall.count() <= kGoalWallSeconds ? "met" : "MISSED");
    std::printf(
        "updater CPU time: %.3f s (%.1f %% of the wall time); peak resident memory: "
        "%.1f MiB\n",
        cpu, 100 * cpu / wall.count(), peakMiB);
    return 0;
}
