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
    for (const auto& link : startPacedLoggers(bin, dir, kLoggers, sims))
        inventory.insert(inventory.end(), {"--port", link});

    const Measured run = runMeasured(inventory, dir, "inventory");
    stopAll(sims);

    const std::string table = slurp(dir / "inventory.out");
    const size_t read = count(table, " application ");
    if (!run.succeeded() || read != kLoggers) {
        std::fprintf(stderr, "the inventory failed (%zu of %d read):\n%s%s", read, kLoggers,
                     table.c_str(), slurp(dir / "inventory.err").c_str());
        return 1;
    }
    fs::remove_all(dir);

    std::printf("inventory of %d loggers at once at 9600 baud: wall %.2f s  goal <= %.0f s  %s\n",
                kLoggers, run.wallSeconds, kGoalWallSeconds,
                run.wallSeconds <= kGoalWallSeconds ? "met" : "MISSED");
    std::printf(
        "updater CPU time: %.3f s (%.1f %% of the wall time); peak resident memory: "
        "%.1f MiB\n",
        run.cpuSeconds, 100 * run.cpuSeconds / run.wallSeconds, run.peakMiB);
    return 0;
}
