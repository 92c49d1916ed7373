// A whole update of built-in image 2 against vantrel-sim paced at 9600 baud on a pty:
// wall time against the floor the wire sets, and the updater's CPU share.
//   bench_update_pace <dir with vantrel-update and vantrel-sim>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs one updater process against one paced simulator and relates its time to the least the wire
// permits. The simulator must be up before the updater starts, and must have exited before its
// character counts are read from its error output, since the floor is computed from them. Returns
// 1 if the update fails or the counts are missing, keeping the directory; a missed goal is just
// printed.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string port = (dir / "logger").string();

    const pid_t sim = startPacedLogger(bin, port);

    const auto start = std::chrono::steady_clock::now();
    const pid_t update = spawn({(bin / "vantrel-update").string(), "--port", port, "--yes"},
                               (dir / "update.out").string(), (dir / "update.err").string());
    int status = 0;
    rusage usage{};
    // Reaps the updater and yields its own CPU usage, without the simulator's; the clock is read
    // right after, before any cleanup.
    wait4(update, &status, 0, &usage);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the update failed:\n%s", slurp(dir / "update.err").c_str());
        return 1;
    }
    unsigned long long received = 0, sent = 0;
    const std::string stats = slurp(port + ".err");
    // sscanf returns the number of converted fields, so anything but 2 means that a count is
    // missing.
    if (std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu", &received,
                    &sent) != 2) {
        std::fprintf(stderr, "no statistics from the simulator: %s\n", stats.c_str());
        return 1;
    }
    fs::remove_all(dir);

    // Both directions share one sum: 4800 characters received and 4800 sent, at 10 bits each and
    // 9600 baud, make 10 s.
    const double wireSeconds = static_cast<double>(received + sent) * kBitsPerCharacter / kBaud;
    const double floor = wireSeconds + kFixedWaitsSeconds;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf(
        "update of image 2 at 9600 baud: wall %.2f s, floor %.2f s (%llu + %llu characters + %.1f "
        "s of waits)\n",
        wall.count(), floor, received, sent, kFixedWaitsSeconds);
    std::printf("wall time / wire floor: %.4f  goal <= %.2f  %s\n", wall.count() / floor,
                kGoalWallOverFloor, wall.count() / floor <= kGoalWallOverFloor ? "met" : "MISSED");
    std::printf("updater CPU time / wall time: %.3f %%  goal <= %.0f %%  %s\n",
                100 * cpu / wall.count(), 100 * kGoalCpuShare,
                cpu / wall.count() <= kGoalCpuShare ? "met" : "MISSED");
    return 0;
}
