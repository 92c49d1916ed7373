#include "ui/port_check.hpp"

namespace vantrel {

std::string portProblem(const std::string& port) {
    if (port.empty()) return "no USB serial port found; name the port with --port";
    return {};
}

}  // namespace vantrel
