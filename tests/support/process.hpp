#pragma once
// Runs our programs as a user would: real processes, output captured in files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/text_lines.hpp"

extern char** environ;

namespace vantrel::testing_support {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record lines of a firmware file or a memory dump, without line ends.
inline std::vector<std::string> recordLines(const std::string& text) {
    std::vector<std::string> records;
    for (const std::string& line : lines(text)) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test that does not scan the line.
        if (line.rfind(':', 0) == 0) records.push_back(line);
    }
    return records;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++count;
    }
    return count;
}

// A child process whose standard output and error go to files in `dir`; standard input is
// /dev/null, or with `typed` a terminal on which that text is typed.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
            const std::string& name, const std::optional<std::string>& typed = std::nullopt)
        : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (typed) {
            // The master side stays open until the destructor; closing it earlier would hang up
            // the child's terminal.
            terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(terminal_);
            unlockpt(terminal_);
            posix_spawn_file_actions_addopen(&actions, 0, ptsname(terminal_), O_RDWR | O_NOCTTY, 0);
            (void)!write(terminal_, typed->data(), typed->size());
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] must be a path to the program. After a
        // failure the pid is unspecified, hence the reset to -1, which started() reports as false.
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        // Once wait() has reaped the child, its pid may belong to another process, so it is
        // signalled only while unreaped. The waitpid after the kill leaves no zombie.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) const { kill(pid_, sig); }
    // The exit status (128 + signal when killed); -1 when it did not end in time.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child killed by SIGKILL (9) gives 128 + 9 = 137, as a shell would report it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child is left running, so the caller may wait again.
        return -1;
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }
    // Waits until standard output contains `text`.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The whole file is read anew on each pass, because the child may have added to it.
            if (out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int terminal_ = -1;
};

// Runs `program` with `args` in `dir` to its end; its exit status, and what it wrote where asked.
inline int runToEnd(const char* program, std::vector<std::string> args,
                    const std::filesystem::path& dir, std::string* out = nullptr,
                    std::string* err = nullptr) {
    args.insert(args.begin(), program);
    Process process(args, dir, std::filesystem::path(program).filename().string());
    const int status = process.wait();
    if (out) *out = process.out();
    if (err) *err = process.err();
    return status;
}

}  // namespace vantrel::testing_support
