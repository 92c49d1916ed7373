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

std::string portNameProblem(const std::string& name) {
    if (isProgramOption(name)) return "\"" + name + "\" is a program option, not a port";
    return networkPortNameProblem(name);
}

namespace {

std::string problemOf(const std::string& name, const std::vector<std::string>& earlier,
                      const std::vector<int>& lines) {
    for (size_t i = 0; i < earlier.size(); ++i) {
        if (earlier[i] == name)
            return portNamedTwice(name) + " (first on line " + std::to_string(lines[i]) + ")";
    }
    return portNameProblem(name);
}

}  // namespace

PortFile readPortFile(const std::string& text) {
    PortFile file;
    std::vector<int> lines;  // where each port was named
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string name = portNameOn(line);
        if (name.empty()) continue;
        if (const std::string problem = problemOf(name, file.ports, lines); !problem.empty()) {
            return {{}, "line " + std::to_string(number) + ": " + problem};
        }
        if (file.ports.size() == kMaxPortFilePorts) {
            return {{}, "names more than " + std::to_string(kMaxPortFilePorts) + " ports"};
        }
        file.ports.push_back(name);
        lines.push_back(number);
    }
    if (file.ports.empty()) file.error = "names no port";
    return file;
}

PortFile readPortFileAt(const std::string& path) {
    const std::string named = "\"" + path + "\"";
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {{}, named + " is a directory"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, named + ": " + std::strerror(errno)};
    std::string text(kMaxPortFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxPortFileBytes) {
        return {{}, named + " is larger than 1 MiB: a site list names one port a line"};
    }
    PortFile file = readPortFile(text);
    if (!file.error.empty()) file.error = "\"" + path + "\" " + file.error;
    return file;
}

std::string appendPortFile(const std::string& path, std::vector<std::string>& ports) {
    const PortFile file = readPortFileAt(path);
    if (!file.error.empty()) return file.error;
    for (const std::string& port : file.ports) {
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            return "\"" + path + "\": " + portNamedTwice(port);
    }
    ports.insert(ports.end(), file.ports.begin(), file.ports.end());
    return {};
}

}  // namespace vantrel
