#pragma once
// What the wire-pace benchmarks share: programs started with their output in files, the wire's
// pace and the waits an update fixes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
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

}  // namespace vantrel::bench
