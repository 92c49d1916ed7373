#include "link/network_port.hpp"
#include "ui/port_check.hpp"

namespace vantrel {

std::string portProblem(const std::string& port) {
    if (port.empty()) return "no USB serial port found; name the port with --port";
    // A network port is only looked at by name: whether the server is there, opening says.
    if (isNetworkPortName(port)) return networkPortNameProblem(port);
    // No port of this computer has a name like a server's.
    if (const std::string hint = bareServerHint(port); !hint.empty())
        return "not found (" + hint + ")";
    return {};
}

}  // namespace vantrel
