#pragma once
// The serial ports a logger can be on: USB virtual COM ports, in the order the system lists them.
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

}  // namespace vantrel
