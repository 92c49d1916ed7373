// Eight loggers in the station window, offscreen: eight vantrel-sim, each paced at 9600 baud on
// its own pty, updated at once by one Update all. Every job against its own logger's floor (its
// characters at 10 bits / 9600 baud plus the fixed waits), the longest stall of the window's
// event loop, and the program's CPU share of one core.
//   bench_station <dir with vantrel-sim>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/station_window.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "wire_pace.hpp"

using namespace vantrel;
using namespace vantrel::bench;

namespace {

// Gives the station window the links of the simulators as its ports, clicks Update all from inside
// the event loop and stays there until every port has reported its end. Meanwhile a ticker
// measures the gaps between its own ticks, and the time and code of each job are kept by port.
// Afterwards the simulators are ended, and their character counts give each job the floor it is
// compared with. A failed job or missing statistics give exit code 1; missed goals are only
// printed.
constexpr int kLoggers = 8;
constexpr int kTickMs = 10;  // fine enough for a 50 ms goal, and no load of its own to speak of
constexpr double kGoalStallMs = 50;
constexpr double kGoalStationCpuShare = 0.02;

// RUSAGE_SELF leaves out the simulators, which are child processes. The value counts from the
// start of the program, so the caller takes a difference.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Has to be set before QApplication is constructed, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    QApplication app(argc, argv);
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-station-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<pid_t> sims;
    StationWindowSetup setup;
    // Neither directory is created here; the ports come from the options filled in below.
    setup.portRoots = {(dir / "no-sys").string(), (dir / "no-dev").string()};
    for (int i = 0; i < kLoggers; ++i) {
        // The same path is the key in seconds and codes, and is built again after the run to look
        // them up.
        const std::string port = (dir / ("logger" + std::to_string(i))).string();
        sims.push_back(startPacedLogger(bin, port));
        setup.options.ports.push_back(port);
    }
    setup.programOptions.fileMode = 1;  // no question before the update
    TfrmStation station(std::move(setup));
    station.show();

    QElapsedTimer clock;
    // -1 means that there has been no tick yet, so the first one only sets the starting point.
    qint64 last = -1, longest = 0, longestAt = 0;
    std::map<std::string, double> seconds;  // per port, from Update all to its end
    std::map<std::string, int> codes;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // The tick's own interval is taken off: ticks at 100 and 135 ms count as a stall of 25 ms.
        if (last >= 0 && now - last - kTickMs > longest) {
            longest = now - last - kTickMs;
            longestAt = now;
        }
        last = now;
    });
    QObject::connect(&station, &TfrmStation::rowFinished, [&](const QString& port, int code) {
        seconds[port.toStdString()] = static_cast<double>(clock.elapsed()) / 1000;
        codes[port.toStdString()] = code;
        // codes has one entry per port, so a second report from the same port would not end the
        // loop early.
        if (static_cast<int>(codes.size()) == kLoggers) QApplication::quit();
    });
    // Taken after the window has been built and shown, so that this work does not count in the CPU
    // share.
    const double cpuBefore = cpuSeconds();
    clock.start();
    ticker.start(kTickMs);
    // The click waits until the event loop runs, so the time it takes shows up as a gap between
    // ticks.
    QTimer::singleShot(0, [&] { station.findChild<QPushButton*>("btnUpdateAll")->click(); });
    app.exec();
    const double wall = static_cast<double>(clock.elapsed()) / 1000;
    const double cpu = cpuSeconds() - cpuBefore;

    // All simulators are signalled before the first wait, so they shut down side by side. Their
    // statistics are read only once they have ended.
    for (const pid_t sim : sims) kill(sim, SIGTERM);
    for (const pid_t sim : sims) waitpid(sim, nullptr, 0);
    double worst = 0;
    for (int i = 0; i < kLoggers; ++i) {
        const std::string port = (dir / ("logger" + std::to_string(i))).string();
        unsigned long long received = 0, sent = 0;
        const std::string stats = slurp(port + ".err");
        if (codes[port] != 0 ||
            std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu",
                        &received, &sent) != 2) {
            std::fprintf(stderr, "logger %d: code %d, %s\n", i, codes[port], stats.c_str());
            return 1;
        }
        const double floor =
            static_cast<double>(received + sent) * kBitsPerCharacter / kBaud + kFixedWaitsSeconds;
        // The ratio decides, not the time: 20.6 s on a floor of 20 s (1.03) is worse than 30.3 s
        // on 30 s (1.01).
        worst = std::max(worst, seconds[port] / floor);
    }
    fs::remove_all(dir);

    // Printed to show how busy the machine was, since other load can lengthen stalls and jobs. The
    // array starts at zero, so a failed call prints 0.0.
    double loadAverage[3] = {};
    getloadavg(loadAverage, 3);
    std::printf("%d loggers in the station at 9600 baud: wall %.2f s (load average %.1f)\n",
                kLoggers, wall, loadAverage[0]);
    std::printf("slowest job / its own floor: %.4f  goal <= %.2f  %s\n", worst, kGoalWallOverFloor,
                worst <= kGoalWallOverFloor ? "met" : "MISSED");
    std::printf(
        "longest event-loop stall of the station: %lld ms (at %.1f s)  goal <= %.0f ms  %s\n",
        static_cast<long long>(longest), static_cast<double>(longestAt) / 1000, kGoalStallMs,
        longest <= kGoalStallMs ? "met" : "MISSED");
    // A share of one core: 0.6 s of CPU time in a run of 60 s is 1 %.
    std::printf("station CPU time / wall time: %.3f %%  goal <= %.0f %%  %s\n", 100 * cpu / wall,
                100 * kGoalStationCpuShare, cpu / wall <= kGoalStationCpuShare ? "met" : "MISSED");
    return 0;
}
