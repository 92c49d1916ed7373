// Internal mode on Windows: the DWORD value "intern" under HKEY_CURRENT_USER\Software\Brennet\Orv.
#include <windows.h>

#include "ui/options.hpp"

namespace vantrel {

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Brennet\\Orv";
constexpr wchar_t kInternValue[] = L"intern";

}  // namespace

bool isInternalMode() {
    // Opens the key read-only and takes the value only when it is a DWORD: a missing key or
    // value, and a value of another type (a string "4711" included), mean normal mode.
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result = ::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kInternValue,
                                       RRF_RT_REG_DWORD, nullptr, &value, &size);
    return result == ERROR_SUCCESS && static_cast<long long>(value) == internalModeCode();
}

}  // namespace vantrel
