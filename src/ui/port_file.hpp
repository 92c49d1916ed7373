#pragma once
// A site's ports from a file: one port name a line, any name --port takes (a device, a path,
// rfc2217:// or socket://). A '#' at the start of a line or after a blank begins a comment;
// blanks around a name and blank lines are ignored, and so are CR LF line ends.
#include <string>
#include <vector>

#include "link/status.hpp"

namespace vantrel {

// A site list's ports, in the file's order.
using PortNames = std::vector<std::string>;

// A site list larger than this, or naming more ports, is no site list (a firmware file or a log
// given by mistake); the update would otherwise start a job for every line of it.
constexpr size_t kMaxPortFileBytes = 1 << 20;
constexpr size_t kMaxPortFilePorts = 1000;

// Every failure here is a mistake in the program's arguments or the site list: its code is
// exitcode::kUsage.

// Reads the file's text. A name given twice, a program option and a network name of a bad form
// are refused, naming the line ("line 7: ..."); so is a text that names no port or more than
// kMaxPortFilePorts. Names are taken as they stand: a pattern such as /dev/ttyUSB* is not
// expanded.
Result<PortNames> readPortFile(const std::string& text);
// The same from a file, which is read up to kMaxPortFileBytes; a failure names the file.
Result<PortNames> readPortFileAt(const std::string& path);
// Success when `name` can be a port as --port takes it; else why not (a program option, a
// network name of a bad form).
Status portNameProblem(const std::string& name);
// The port named on `line`: without its comment ('#' at the start or after a blank) and
// without the blanks around the name; empty for a line that names none.
std::string portNameOn(const std::string& line);
// "the port "NAME" is named twice"
std::string portNamedTwice(const std::string& name);
// Appends the ports of the file at `path` to `ports`; a failure, with `ports` as they were, when
// the file cannot be used or names a port that `ports` holds already.
Status appendPortFile(const std::string& path, PortNames& ports);

}  // namespace vantrel
