// The trusted key folders on Linux: the user's configuration, then the system's.
#include <cstdlib>

#include "firmware/trusted_keys.hpp"

namespace vantrel {

namespace {

constexpr const char* kKeysBelowConfig = "/vantrel-update/trusted-keys";
constexpr const char* kSystemKeys = "/etc/vantrel-update/trusted-keys";

// An unset variable and an empty one count the same. XDG_CONFIG_HOME wins, then HOME with
// /.config; an empty result means that no user folder can be named.
std::string userConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.config";
}

}  // namespace

const char* const kKeyFoldersHelp =
    "~/.config/vantrel-update/trusted-keys ($XDG_CONFIG_HOME) and /etc/vantrel-update/trusted-keys";

Result<std::vector<std::string>> trustedKeyFolders() {
    std::vector<std::string> folders;
    // Without a user folder the system's stands alone: kKeysBelowConfig appended to an empty
    // string would name a folder at the file system's root.
    if (const std::string config = userConfigFolder(); !config.empty()) {
        folders.push_back(config + kKeysBelowConfig);
    }
    folders.push_back(kSystemKeys);
    return folders;
}

}  // namespace vantrel
