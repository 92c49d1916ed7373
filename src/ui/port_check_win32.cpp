#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "ui/port_check.hpp"
#include "ui/port_list.hpp"

namespace vantrel {

namespace {

// "COM5" of "\\.\COM5", as the map and the device name space name it.
std::string_view deviceName(std::string_view port) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (port.starts_with(kDevicePrefix)) port.remove_prefix(kDevicePrefix.size());
    return port;
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::toupper(x) == std::toupper(y);
    });
}

// A driver enters its ports in the serial port map; a port it does not enter there still has
// its name in the device name space (a COM port of a network or Bluetooth driver).
bool portIsKnown(std::string_view name) {
    const auto mapped = getMappedComPorts();
    if (std::any_of(mapped.begin(), mapped.end(),
                    [&](const std::string& port) { return sameName(port, name); }))
        return true;
    // The name as the port list gives it: UTF-8.
    const int length = static_cast<int>(name.size());
    std::wstring wide(static_cast<size_t>(length), L'\0');
    wide.resize(static_cast<size_t>(
        ::MultiByteToWideChar(CP_UTF8, 0, name.data(), length, wide.data(), length)));
    wchar_t target[1024];
    return !wide.empty() && ::QueryDosDeviceW(wide.c_str(), target, 1024) != 0;
}

}  // namespace

bool samePort(const std::string& a, const std::string& b) {
    if (isNetworkPortName(a) && isNetworkPortName(b)) return sameNetworkPort(a, b);
    if (isNetworkPortName(a) || isNetworkPortName(b)) return false;
    return sameName(deviceName(a), deviceName(b));
}

bool portPresent(const std::string& port) {
    return isNetworkPortName(port) || portIsKnown(deviceName(port));
}

Status serialPortProblem(const std::string& port) {
    const auto notReady = [](std::string why) {
        return Status::failure(err::kPortNotReady, std::move(why));
    };
    // No port of this computer has a name like a server's.
    if (const std::string hint = bareServerHint(port); !hint.empty())
        return notReady("not found (" + hint + ")");
    if (!portIsKnown(deviceName(port)))
        return notReady("not found: no such port in the serial port map or the device name space");
    return Status::success();
}

}  // namespace vantrel
