#include "ui/port_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/network_port.hpp"
#include "ui/options.hpp"

namespace vantrel {

namespace {

constexpr const char* kBlanks = " \t\r";

}  // namespace

std::string portNameOn(const std::string& line) {
    std::string name = line;
    // A '#' inside a name belongs to it: "/dev/tty#1 # pump" skips the first '#', is cut at the
    // second and gives "/dev/tty#1".
    for (size_t hash = name.find('#'); hash != std::string::npos; hash = name.find('#', hash + 1)) {
        if (hash == 0 || std::strchr(kBlanks, name[hash - 1])) {
            name.erase(hash);
            break;
        }
    }
    const size_t first = name.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

std::string portNamedTwice(const std::string& name) {
    return "the port \"" + name + "\" is named twice";
}

Status portNameProblem(const std::string& name) {
    if (isProgramOption(name))
        return usageError("\"" + name + "\" is a program option, not a port");
    std::string problem = networkPortNameProblem(name);
    return problem.empty() ? Status::success() : usageError(std::move(problem));
}

namespace {

// `lines` runs parallel to `earlier`: lines[i] is the line that named earlier[i], so both must
// grow together. Names are compared as exact text, so two spellings of one device pass.
Status problemOf(const std::string& name, const PortNames& earlier, const std::vector<int>& lines) {
    for (size_t i = 0; i < earlier.size(); ++i) {
        if (earlier[i] == name)
            return usageError(portNamedTwice(name) + " (first on line " + std::to_string(lines[i]) +
                              ")");
    }
    return portNameProblem(name);
}

}  // namespace

Result<PortNames> readPortFile(const std::string& text) {
    PortNames ports;
    std::vector<int> lines;  // where each port was named
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string name = portNameOn(line);
        if (name.empty()) continue;
        if (const Status problem = problemOf(name, ports, lines); !problem.ok())
            return usageError("line " + std::to_string(number) + ": " + problem.message());
        // Checked before the name is added, so name 1000 is still taken and name 1001 is refused.
        if (ports.size() == kMaxPortFilePorts)
            return usageError("names more than " + std::to_string(kMaxPortFilePorts) + " ports");
        ports.push_back(name);
        lines.push_back(number);
    }
    if (ports.empty()) return usageError("names no port");
    return ports;
}

Result<PortNames> readPortFileAt(const std::string& path) {
    const std::string named = "\"" + path + "\"";
    std::error_code ec;
    // On Linux a directory can be opened for reading but yields no text, which would end in the
    // misleading "names no port".
    if (std::filesystem::is_directory(path, ec)) return usageError(named + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) return usageError(named + ": " + std::strerror(errno));
    // One byte more than the limit is asked for: a full buffer then means the file is too large,
    // while a file of exactly the limit still passes.
    std::string text(kMaxPortFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxPortFileBytes)
        return usageError(named + " is larger than 1 MiB: a site list names one port a line");
    Result<PortNames> file = readPortFile(text);
    if (!file.ok()) return usageError(named + " " + file.status().message());
    return file;
}

Status appendPortFile(const std::string& path, PortNames& ports) {
    const Result<PortNames> file = readPortFileAt(path);
    if (!file.ok()) return file.status();
    // Every name is checked before the insert below, so a clash on the last one still leaves
    // `ports` untouched.
    for (const std::string& port : *file) {
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            return usageError("\"" + path + "\": " + portNamedTwice(port));
    }
    ports.insert(ports.end(), file->begin(), file->end());
    return Status::success();
}

}  // namespace vantrel
