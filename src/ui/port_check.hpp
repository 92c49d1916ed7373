#pragma once
// A look at a port before anything is asked or opened: the confirmation question comes only
// once the port is known to be there.
#include <string>

#include "link/status.hpp"

namespace vantrel {

// Success when `port` names a serial port that exists; else a failure with the code the job
// ends with for it (err::kPortNotReady) and why not ("not found", "not a serial port"). The
// port is not opened. On Windows a port is there when the system's serial port map
// or its device name space knows the name; opening the port says the rest. A network port's
// name (rfc2217://, socket://) is only checked for its form: the server is reached when the
// port is opened.
Status portProblem(const std::string& port);
// The same for a serial port's name, by the system's own look (port_check_posix/_win32).
Status serialPortProblem(const std::string& port);

// Whether two names lead to the same port: on Linux the same real path (`./lg` and its full
// path, a /dev/serial/by-id link and its tty), on Windows the same COM name in any letter case,
// with or without "\\.\". Nothing is opened. Network ports are the same for the same port
// number on hosts with a common address (their names are looked up).
bool samePort(const std::string& a, const std::string& b);

}  // namespace vantrel
