#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>

#include "link/uucp_lock.hpp"

namespace vantrel {
namespace {

// A lock may go stale between our look at it and our taking it over; one more round is
// enough for that, and a lock that keeps coming back belongs to someone.
constexpr int kAttempts = 3;

// The PID in a lock file: ASCII (ten characters and a line end); 0 when unreadable.
int pidInLockFile(const std::string& path) {
    std::ifstream file(path);
    int pid = 0;
    if (!(file >> pid) || pid <= 0) return 0;
    return pid;
}

bool processAlive(int pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Writes our PID into a fresh file beside the lock; empty when the directory takes none.
std::string writeTemporaryLock(const std::string& directory) {
    std::string path = directory + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, length) == length;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

UucpLock::~UucpLock() {
    release();
}

void UucpLock::release() {
    // Only a lock that still names this process is removed: nobody else's lock is touched.
    if (!path_.empty() && pidInLockFile(path_) == ::getpid()) ::unlink(path_.c_str());
    path_.clear();
}

std::optional<UucpLock> UucpLock::acquire(const std::string& directory,
                                          const std::string& deviceName, int& holderPid) {
    holderPid = 0;
    const std::string path = directory + "/LCK.." + deviceName;
    const std::string temporary = writeTemporaryLock(directory);
    if (temporary.empty()) return UucpLock();  // no lock directory we may write: no lock
    struct RemoveTemporary {
        const std::string& path;
        ~RemoveTemporary() { ::unlink(path.c_str()); }
    } removeTemporary{temporary};

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // link() creates the lock whole or not at all: no reader sees a lock without its PID.
        if (::link(temporary.c_str(), path.c_str()) == 0) return UucpLock(path);
        if (errno != EEXIST) return UucpLock();
        const int pid = pidInLockFile(path);
        if (pid > 0 && processAlive(pid)) {
            holderPid = pid;
            return std::nullopt;
        }
        // Stale (its process is gone) or unreadable: take it over.
        ::unlink(path.c_str());
    }
    holderPid = pidInLockFile(path);
    return std::nullopt;
}

void removeOwnUucpLock(const std::string& directory, const std::string& deviceName) {
    const std::string path = directory + "/LCK.." + deviceName;
    if (pidInLockFile(path) == ::getpid()) ::unlink(path.c_str());
}

std::string uucpLockName(const std::string& devicePath) {
    const size_t slash = devicePath.rfind('/');
    return slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
}

}  // namespace vantrel
