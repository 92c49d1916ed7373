#pragma once
// What the POSIX serial port needs to know about a device beyond termios: whether it is a
// pseudo-terminal, which other program holds it, and the USB adapter's latency. Implemented
// for each system that has them (serial_port_linux.cpp).
#include <sys/types.h>

#include <optional>
#include <string>

#include "link/serial_port.hpp"

namespace vantrel::device {

// Where the system shows its processes and their open files.
constexpr const char* kProcRoot = "/proc";

// True for the slave side of a pseudo-terminal (`rdev` of the open device).
bool isPseudoTerminal(dev_t rdev);

// Another process than `selfPid` that holds the character device `rdev` open, as `procRoot`
// shows it. For a pseudo-terminal the far end (a process that holds its master) is no holder:
// it holds the terminal by design. Processes the caller may not look at are passed over.
std::optional<PortHolder> findHolder(const std::string& procRoot, dev_t rdev, int selfPid);

// The process that holds a lock (flock, fcntl) on the file `inode` of file system `fileSystem`,
// from `procRoot`/locks; none when no other process than `selfPid` does.
std::optional<PortHolder> lockHolder(const std::string& procRoot, dev_t fileSystem, ino_t inode,
                                     int selfPid);

// The program name of process `pid` (empty when the system does not show it).
std::string programName(const std::string& procRoot, int pid);

// What the port changed to lower the adapter's latency, so that closing can put it back.
struct LatencyState {
    bool lowLatencyFlagSet = false;  // the driver's low-latency flag was off and is now on
    std::string timerPath;           // the adapter's latency timer, when it was lowered
    std::string timerBefore;         // and its value before
};
// Asks the driver of `path` (open as `fd`) for its lowest latency where it offers that.
LatencyState requestLowLatency(int fd, const std::string& path);
// Puts back what requestLowLatency changed.
void restoreLatency(int fd, const LatencyState& state);

}  // namespace vantrel::device
