#pragma once
// The serial ports a logger can be on: USB virtual COM ports, in the order the system lists them.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// Where to look on Linux; tests point these at a fake tree.
struct PortListRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
};

// Linux: every tty whose device has a USB ancestor, as a /dev path.
// Windows: the "\Device\VCP..." values of the system's serial port map.
std::vector<std::string> getComPorts(const PortListRoots& roots = {});

// Whether `port` is there now, without opening it: a network port (rfc2217://, socket://)
// always is, its server is reached when it is opened; on Linux a name that leads to a file;
// on Windows a COM port the system knows.
bool portPresent(const std::string& port);

// Windows only: every port the system's serial port map names, of any driver, for the look at a
// named port before the question (Linux looks at the device itself).
std::vector<std::string> getMappedComPorts();

// Whether a device-change message (Windows' WM_DEVICECHANGE: `event` is its wParam, `header`
// its lParam, a broadcast header whose second 32-bit field is the device type) says that a
// serial port arrived or was removed. The header is read only for those two events.
bool isPortChange(uintptr_t event, const void* header);

}  // namespace vantrel
