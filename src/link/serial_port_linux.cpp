// The Linux side of the serial port: device numbers of pseudo-terminals, the processes and
// locks that /proc shows, and the USB adapters' latency settings in the driver and in sysfs.
#include <dirent.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "link/serial_device.hpp"

namespace vantrel::device {
namespace {

// Slaves of Unix98 pseudo-terminals: majors 136 to 143, 256 terminals each.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kPtysPerMajor = 256;
// The multiplexer every pseudo-terminal master is opened from (/dev/ptmx, /dev/pts/ptmx).
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
// fdinfo of a master names its terminal.
constexpr const char* kTtyIndexKey = "tty-index:";

std::optional<unsigned> ptyIndexOf(dev_t rdev) {
    if (!isPseudoTerminal(rdev)) return std::nullopt;
    return (major(rdev) - kPtySlaveFirstMajor) * kPtysPerMajor + minor(rdev);
}

bool isPtmx(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == kPtmxMajor &&
           minor(st.st_rdev) == kPtmxMinor;
}

// The terminal index of the master open as `fd` in process directory `process`; none when the
// system does not say (older kernels).
std::optional<unsigned> masterIndex(const std::string& process, const std::string& fd) {
    std::ifstream info(process + "/fdinfo/" + fd);
    std::string key;
    while (info >> key) {
        unsigned index = 0;
        if (key == kTtyIndexKey && info >> index) return index;
    }
    return std::nullopt;
}

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::optional<int> pidOf(const std::string& name) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(name);
}

// How one process relates to the device: does it hold it, is it the terminal's far end.
struct Relation {
    bool holds = false;
    bool farEnd = false;
};

Relation relationOf(const std::string& process, dev_t rdev, std::optional<unsigned> ptyIndex) {
    Relation relation;
    const std::string fds = process + "/fd";
    for (const auto& fd : entriesOf(fds)) {
        struct stat st {};
        if (::stat((fds + "/" + fd).c_str(), &st) != 0) continue;
        if (S_ISCHR(st.st_mode) && st.st_rdev == rdev) relation.holds = true;
        if (ptyIndex && isPtmx(st)) {
            // A master whose index the system does not show may be this terminal's.
            const auto index = masterIndex(process, fd);
            if (!index || *index == *ptyIndex) relation.farEnd = true;
        }
    }
    return relation;
}

}  // namespace

bool isPseudoTerminal(dev_t rdev) {
    const unsigned m = major(rdev);
    return m >= kPtySlaveFirstMajor && m < kPtySlaveFirstMajor + kPtySlaveMajors;
}

std::string programName(const std::string& procRoot, int pid) {
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::optional<PortHolder> findHolder(const std::string& procRoot, dev_t rdev, int selfPid) {
    const auto ptyIndex = ptyIndexOf(rdev);
    for (const auto& name : entriesOf(procRoot)) {
        const auto pid = pidOf(name);
        if (!pid || *pid == selfPid) continue;
        const Relation relation = relationOf(procRoot + "/" + name, rdev, ptyIndex);
        if (relation.holds && !relation.farEnd)
            return PortHolder{*pid, programName(procRoot, *pid)};
    }
    return std::nullopt;
}

std::optional<PortHolder> lockHolder(const std::string& procRoot, dev_t fileSystem, ino_t inode,
                                     int selfPid) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:4 0 EOF"; a waiter's line has "->" after the number.
    std::ifstream locks(procRoot + "/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, mode, access, file;
        int pid = 0;
        if (!(fields >> number >> type) || type == "->") continue;
        if (!(fields >> mode >> access >> pid >> file) || pid <= 0 || pid == selfPid) continue;
        unsigned fsMajor = 0, fsMinor = 0;
        unsigned long long fileInode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &fsMajor, &fsMinor, &fileInode) != 3) continue;
        if (makedev(fsMajor, fsMinor) == fileSystem && fileInode == inode) {
            return PortHolder{pid, programName(procRoot, pid)};
        }
    }
    return std::nullopt;
}

// USB serial adapters hold received bytes back for their latency timer (16 ms by default on
// common ones) before they pass them on: over an update's thousand answers that is seconds.
// Ask the driver for its lowest latency where it offers that; where it refuses, or for a
// pseudo-terminal (which has no such settings), the port works as it is.
LatencyState requestLowLatency(int fd, const std::string& path) {
    LatencyState state;
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        state.lowLatencyFlagSet = ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
    std::error_code ec;
    const auto device = std::filesystem::canonical(path, ec);
    if (ec) return state;
    const auto timer =
        std::filesystem::path("/sys/class/tty") / device.filename() / "device" / "latency_timer";
    if (::access(timer.c_str(), W_OK) != 0) return state;
    std::ifstream(timer) >> state.timerBefore;
    if (std::ofstream(timer) << "1\n") state.timerPath = timer.string();
    return state;
}

// The low latency costs the adapter a USB transfer every millisecond; other programs that use
// the adapter after this one get it back as it was.
void restoreLatency(int fd, const LatencyState& state) {
    if (state.lowLatencyFlagSet) {
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~ASYNC_LOW_LATENCY;
            ::ioctl(fd, TIOCSSERIAL, &serial);
        }
    }
    if (!state.timerPath.empty() && !state.timerBefore.empty()) {
        std::ofstream(state.timerPath) << state.timerBefore << "\n";
    }
}

}  // namespace vantrel::device
