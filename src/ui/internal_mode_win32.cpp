// Internal mode on Windows: the DWORD value "intern" under HKEY_CURRENT_USER\Software\Brennet\Orv.
#include <windows.h>

#include "ui/options.hpp"

namespace vantrel {

bool isInternalMode() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Brennet\\Orv", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result =
        RegQueryValueExW(key, L"intern", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value of another type counts as normal mode.
    return result == ERROR_SUCCESS && type == REG_DWORD && static_cast<int>(value) == internalModeCode();
}

}  // namespace vantrel
