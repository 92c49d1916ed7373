#pragma once
// What the wire-pace benchmarks share: programs started with their output in files, the wire's
// pace and the waits an update fixes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::bench {

constexpr double kBaud = 9600;
constexpr double kBitsPerCharacter = 10;
// Waits the update itself fixes: two wake-up pauses, start bootloader, vector table, restart.
constexpr double kFixedWaitsSeconds = 0.1 + 0.1 + 0.001 + 0.5 + 4.0;
constexpr double kGoalWallOverFloor = 1.01;
constexpr double kGoalCpuShare = 0.01;

inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A simulated logger paced at the wire's rate, counting what it receives and sends, behind
// `port` (a link to its pseudo-terminal, there once this returns); its output beside the link.
inline pid_t startPacedLogger(const std::filesystem::path& bin, const std::string& port) {
    const pid_t pid =
        spawn({(bin / "vantrel-sim").string(), "--baud", "9600", "--stats", "--link", port},
              port + ".out", port + ".err");
    for (int k = 0; k < 500 && !std::filesystem::exists(port); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `count` paced loggers behind `dir`/logger0, logger1, ...: their links, and their processes
// added to `pids`.
inline std::vector<std::string> startPacedLoggers(const std::filesystem::path& bin,
                                                  const std::filesystem::path& dir, int count,
                                                  std::vector<pid_t>& pids) {
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        links.push_back((dir / ("logger" + std::to_string(i))).string());
        pids.push_back(startPacedLogger(bin, links.back()));
    }
    return links;
}

// Ends the processes (simulators, servers) and waits for each.
inline void stopAll(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) kill(pid, SIGTERM);
    for (const pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// What one run of a program cost.
struct Measured {
    int status = 0;  // as waitpid gives it
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user and system
    double peakMiB = 0;     // resident
    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `argv` to its end, its output in `dir`/NAME.out and NAME.err, and measures it.
inline Measured runMeasured(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                            const std::string& name) {
    Measured run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        spawn(argv, (dir / (name + ".out")).string(), (dir / (name + ".err")).string());
    rusage usage{};
    wait4(pid, &run.status, 0, &usage);
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux: kilobytes
    return run;
}

// A paced logger's own floor from the statistics it wrote beside `link`: its characters at
// 10 bits and 9600 baud plus the fixed waits. False, said on standard error, without them.
inline bool loggerFloor(const std::string& link, double& floor) {
    unsigned long long received = 0, sent = 0;
    const std::string stats = slurp(link + ".err");
    if (std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu", &received,
                    &sent) != 2) {
        std::fprintf(stderr, "no statistics from %s: %s\n", link.c_str(), stats.c_str());
        return false;
    }
    floor = static_cast<double>(received + sent) * kBitsPerCharacter / kBaud + kFixedWaitsSeconds;
    return true;
}

}  // namespace vantrel::bench
