#pragma once
// A look at a port before anything is asked or opened: the confirmation question comes only
// once the port is known to be there.
#include <string>

namespace vantrel {

// Empty when `port` names a serial port that exists; else why not ("not found", "not a serial
// port"). The port is not opened. On Windows only an empty name is refused here; opening the
// port says the rest. A network port's name (rfc2217://, socket://) is only checked for its
// form: the server is reached when the port is opened.
std::string portProblem(const std::string& port);

}  // namespace vantrel
