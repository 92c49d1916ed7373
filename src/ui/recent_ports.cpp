/*
 * Keeps a short list of port names used before, newest first, and joins it with the listed ports
 * for the port box. The functions hold no state: each takes lists and returns a new one, which the
 * caller has to keep.
 */
#include "ui/recent_ports.hpp"

#include <algorithm>

#include "link/eorv.hpp"

namespace vantrel {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool blank(const std::string& name) {
    return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::vector<std::string> rememberPort(std::vector<std::string> recent, const std::string& port,
                                      const std::vector<std::string>& listed) {
    if (blank(port) || contains(listed, port)) return recent;
    // Removing the name first moves a known port to the front instead of doubling it: B remembered
    // in {A, B, C} gives {B, A, C}. The resize below then drops the oldest.
    recent.erase(std::remove(recent.begin(), recent.end(), port), recent.end());
    recent.insert(recent.begin(), port);
    if (recent.size() > kRecentPortLimit) recent.resize(kRecentPortLimit);
    return recent;
}

std::vector<std::string> rememberPortAfterJob(std::vector<std::string> recent,
                                              const std::string& port,
                                              const std::vector<std::string>& listed, int code) {
    // Only this code keeps the name out; a job that failed in another way still has its port
    // remembered.
    if (code == err::kPortNotReady) return recent;
    return rememberPort(std::move(recent), port, listed);
}

std::vector<std::string> recentPortsFromStore(const std::vector<std::string>& stored) {
    std::vector<std::string> recent;
    for (const auto& name : stored) {
        // The limit counts names kept, so blank or repeated stored entries take up no place.
        if (recent.size() == kRecentPortLimit) break;
        if (!blank(name) && !contains(recent, name)) recent.push_back(name);
    }
    return recent;
}

std::vector<std::string> portBoxItems(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& recent) {
    std::vector<std::string> items = listed;
    for (const auto& name : recent) {
        if (!contains(items, name)) items.push_back(name);
    }
    return items;
}

}  // namespace vantrel
