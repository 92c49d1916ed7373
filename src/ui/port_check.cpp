#include "ui/port_check.hpp"

#include <utility>

#include "link/eorv.hpp"
#include "link/network_port.hpp"

namespace vantrel {

Status portProblem(const std::string& port) {
    const auto notReady = [](std::string why) {
        return Status::failure(err::kPortNotReady, std::move(why));
    };
    if (port.empty()) return notReady("no USB serial port found; name the port with --port");
    // A network port is only looked at by name: whether the server is there, opening says.
    if (isNetworkPortName(port)) {
        std::string problem = networkPortNameProblem(port);
        return problem.empty() ? Status::success() : notReady(std::move(problem));
    }
    return serialPortProblem(port);
}

}  // namespace vantrel
