// The trusted key folders on Windows: the user's application data, then the folder beside the
// .exe, so that a program unpacked on a USB stick brings its keys along.
#include <windows.h>

#include <filesystem>
#include <string>

#include "firmware/trusted_keys.hpp"

namespace vantrel {

namespace {

constexpr const wchar_t* kKeysBelowAppData = L"vantrel-update\\trusted-keys";
constexpr const wchar_t* kKeysBesideProgram = L"trusted-keys";

std::filesystem::path environmentFolder(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return value;
}

std::filesystem::path programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// In the form the file readers open: the system's code page (as the firmware file's path). A
// folder of keys that cannot be named so is an error, not a folder passed over: its keys would
// be dropped in silence.
Status addFolder(std::vector<std::string>& folders, const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    try {
        folders.push_back(folder.string());
    } catch (const std::exception&) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) {
            const std::u8string name = folder.u8string();
            return Status::failure(kTrustedKeyRefused,
                                   "the key folder \"" + std::string(name.begin(), name.end()) +
                                       "\" has a name this system cannot open files by");
        }
    }
    return {};
}

}  // namespace

const char* const kKeyFoldersHelp =
    "%APPDATA%\\vantrel-update\\trusted-keys and the folder trusted-keys beside the program";

Result<std::vector<std::string>> trustedKeyFolders() {
    std::vector<std::string> folders;
    if (const auto appData = environmentFolder(L"APPDATA"); !appData.empty()) {
        if (Status added = addFolder(folders, appData / kKeysBelowAppData); !added.ok())
            return added;
    }
    if (const auto program = programFolder(); !program.empty()) {
        if (Status added = addFolder(folders, program / kKeysBesideProgram); !added.ok())
            return added;
    }
    return folders;
}

}  // namespace vantrel
