#pragma once
// The lock file that serial programs on Linux agree on: LCK..<device name> in /var/lock,
// holding the PID of the program that has the port, as ten characters and a line end.
#include <optional>
#include <string>

namespace vantrel {

constexpr const char* kUucpLockDirectory = "/var/lock";

class UucpLock {
  public:
    // No lock held.
    UucpLock() = default;
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    // Removes the lock file when this object holds it.
    ~UucpLock();

    // Takes the lock of the device named `deviceName` (e.g. "ttyUSB0") in `directory`. A lock
    // whose process has gone is taken over. When a live process holds it, returns none and
    // sets `holderPid`. A directory that cannot be written gives an object without a lock:
    // the port is then opened unlocked, as it would be where no such convention is kept.
    static std::optional<UucpLock> acquire(const std::string& directory,
                                           const std::string& deviceName, int& holderPid);

    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    explicit UucpLock(std::string path) : path_(std::move(path)) {}
    void release();

    std::string path_;
};

// Removes the lock of `deviceName` in `directory` when it names this process (a lock object
// that will never be destroyed: the program ends while its worker holds the port).
void removeOwnUucpLock(const std::string& directory, const std::string& deviceName);

// The lock name of a device path: the file name after the last slash ("/dev/ttyUSB0" gives
// "ttyUSB0", "/dev/pts/3" gives "3"), as the serial programs that keep these locks name it.
std::string uucpLockName(const std::string& devicePath);

}  // namespace vantrel
