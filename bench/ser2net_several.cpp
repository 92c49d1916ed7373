// Sixteen loggers updated at once through one ser2net over RFC 2217: sixteen vantrel-sim, each
// paced at 9600 baud on its own pty, one ser2net serving every pty on a port of its own (set up
// as the README says), and one vantrel-update with sixteen rfc2217:// ports. Wall time against
// the slowest logger's own floor, the updater's CPU share and its peak resident memory.
//   bench_ser2net_several <dir with vantrel-update and vantrel-sim>
// A pty has no modem lines: the modem-lines shim preloaded into ser2net lets it acknowledge
// DTR and RTS as on a USB adapter.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.hpp"
#include "wire_pace.hpp"

using namespace vantrel::bench;
using namespace vantrel::testing_support;
namespace fs = std::filesystem;

namespace {

// Measures how one updater process copes with many network ports at once, all served by a single
// ser2net. main starts a paced simulator per logger and collects its pty and TCP port in a Logger,
// startSer2net turns those into one configuration and waits for the ports, and runMeasured then
// runs the updater. Simulators come before ser2net, and ser2net before the updater, because each
// needs what the one before it provides. Missed goals are printed without changing the exit code.
constexpr int kLoggers = 16;
constexpr double kGoalCpuShareOfUpdater = 0.02;
constexpr double kGoalPeakMiB = 40;
constexpr const char* kSer2net = VANTREL_SER2NET_BIN;
constexpr const char* kShim = VANTREL_MODEM_SHIM;

// Ties together one simulator process, the link it creates, the pty behind that link and the TCP
// port ser2net offers for it.
struct Logger {
    pid_t sim = -1;
    std::string link, device;
    uint16_t port = 0;
};

// The index makes the YAML anchor unique, as in &logger3, and the indentation is part of the
// syntax: chardelay has to sit one level below options.
std::string ser2netConnection(int index, const Logger& logger) {
    return "connection: &logger" + std::to_string(index) +
           "\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," + std::to_string(logger.port) +
           "\n  connector: serialdev," + logger.device +
           ",9600n81,local\n  options:\n    chardelay: false\n";
}

// Writes the configuration, starts the server and returns its process id, which the caller has to
// stop. The loggers must already have their device and port filled in.
pid_t startSer2net(const fs::path& dir, const std::vector<Logger>& loggers) {
    std::ofstream yaml(dir / "ser2net.yaml");
    std::string devices;
    for (size_t i = 0; i < loggers.size(); ++i) {
        yaml << ser2netConnection(static_cast<int>(i), loggers[i]);
        // Joins the ptys with colons and no leading one, for example /dev/pts/3:/dev/pts/4.
        devices += (devices.empty() ? "" : ":") + loggers[i].device;
    }
    // ser2net reads this file as soon as it starts, so it has to be written out first.
    yaml.close();
    setenv("LD_PRELOAD", kShim, 1);
    setenv("VANTREL_MODEM_PTYS", devices.c_str(), 1);
    const pid_t server = spawn({kSer2net, "-n", "-d", "-c", (dir / "ser2net.yaml").string(), "-P",
                                (dir / "ser2net.pid").string()},
                               (dir / "ser2net.out").string(), (dir / "ser2net.err").string());
    // The updater is started from this same process later and must not inherit the shim.
    unsetenv("LD_PRELOAD");
    unsetenv("VANTREL_MODEM_PTYS");
    for (const Logger& logger : loggers) {
        // Each port gets at most 500 tries 10 ms apart, about 5 s.
        for (int i = 0; i < 500 && !listening(logger.port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string(kSer2net).empty() || !fs::exists(kSer2net)) {
        std::printf("ser2net is not installed: the benchmark of loggers behind it is left out\n");
        return 0;
    }
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-ser2net-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<Logger> loggers(kLoggers);
    std::vector<std::string> update = {(bin / "vantrel-update").string(), "--yes"};
    for (int i = 0; i < kLoggers; ++i) {
        Logger& logger = loggers[static_cast<size_t>(i)];
        logger.link = (dir / ("logger" + std::to_string(i))).string();
        logger.sim = startPacedLogger(bin, logger.link);
        // Resolves the link to the pty's real name, which both ser2net and the shim are given; it
        // throws if the simulator has not made the link.
        logger.device = fs::read_symlink(logger.link).string();
        logger.port = freePort();
        update.insert(update.end(),
                      {"--port", "rfc2217://127.0.0.1:" + std::to_string(logger.port)});
    }
    const pid_t server = startSer2net(dir, loggers);

    const Measured run = runMeasured(update, dir, "update");
    // The server goes first, while the ptys it has open still have their simulators behind them.
    stopAll({server});
    std::vector<pid_t> sims;
    for (const Logger& logger : loggers) sims.push_back(logger.sim);
    stopAll(sims);

    if (!run.succeeded()) {
        std::fprintf(stderr, "the update failed (its output is in %s):\n%s", dir.c_str(),
                     slurp(dir / "update.err").c_str());
        // The directory stays in place on this path, so the outputs can be read.
        return 1;
    }
    double slowestFloor = 0;
    for (const Logger& logger : loggers) {
        double floor = 0;
        if (!loggerFloor(logger.link, floor)) return 1;
        // The loggers run side by side, so the run cannot end before the slowest one: with floors
        // of 60 and 62 s, a wall time of 63 s is judged against 62.
        slowestFloor = std::max(slowestFloor, floor);
    }
    fs::remove_all(dir);

    const double wall = run.wallSeconds;
    std::printf(
        "%d loggers updated at once through one ser2net (RFC 2217): wall %.2f s, slowest "
        "logger's floor %.2f s\n",
        kLoggers, wall, slowestFloor);
    std::printf("wall time / slowest floor: %.4f  goal <= %.2f  %s\n", wall / slowestFloor,
                kGoalWallOverFloor, wall / slowestFloor <= kGoalWallOverFloor ? "met" : "MISSED");
    // The share is kept as a fraction and printed as a percentage, so a goal of 0.02 shows as 2 %.
    std::printf("updater CPU time / wall time: %.3f %%  goal <= %.0f %%  %s\n",
                100 * run.cpuSeconds / wall, 100 * kGoalCpuShareOfUpdater,
                run.cpuSeconds / wall <= kGoalCpuShareOfUpdater ? "met" : "MISSED");
    std::printf("updater peak resident memory: %.1f MiB  goal <= %.0f MiB  %s\n", run.peakMiB,
                kGoalPeakMiB, run.peakMiB <= kGoalPeakMiB ? "met" : "MISSED");
    return 0;
}
