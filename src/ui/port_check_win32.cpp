#include "link/network_port.hpp"
#include "ui/port_check.hpp"

namespace vantrel {

std::string portProblem(const std::string& port) {
    if (port.empty()) return "no USB serial port found; name the port with --port";
    // A network port is only looked at by name: whether the server is there, opening says.
    if (isNetworkPortName(port)) return networkPortNameProblem(port);
    return {};
}

}  // namespace vantrel
