#include <filesystem>
#include <system_error>

#include "link/network_port.hpp"
#include "link/serial_port.hpp"
#include "ui/port_list.hpp"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// A tty belongs to a USB device when a directory above its device in sysfs is a USB device
// or interface (its resolved path runs through a "usbN" bus directory).
bool hasUsbAncestor(const fs::path& ttyEntry) {
    std::error_code ec;
    const fs::path device = fs::canonical(ttyEntry / "device", ec);
    if (ec) return false;
    for (const auto& part : device) {
        const std::string name = part.string();
        if (name.rfind("usb", 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> getComPorts(const PortListRoots& roots) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (fs::directory_iterator it(roots.sysClassTty, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (hasUsbAncestor(it->path()))
            ports.push_back((fs::path(roots.dev) / it->path().filename()).string());
    }
    return ports;
}

bool portPresent(const std::string& port) {
    if (isNetworkPortName(port)) return true;
    std::error_code ec;
    return !port.empty() && fs::exists(devicePath(port), ec);
}

}  // namespace vantrel
