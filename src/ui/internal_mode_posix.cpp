// Internal mode on Linux: the line "intern=N" in the user's Brennet/Orv.conf.
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/options.hpp"

namespace vantrel {

namespace {

// An unset and an empty variable count the same; with neither directory the path is empty and
// isInternalMode answers false.
std::string configFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/Brennet/Orv.conf";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.config/Brennet/Orv.conf";
}

}  // namespace

bool isInternalMode() {
    const std::string path = configFile();
    if (path.empty()) return false;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // getline keeps the '\r' of a CRLF line, which would otherwise end up in the compared
        // value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line with this prefix decides and later ones are not read; "intern=5" passes
        // on "5".
        if (line.rfind("intern=", 0) == 0) return internValueMatches(line.substr(7));
    }
    return false;
}

}  // namespace vantrel
