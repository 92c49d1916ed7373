// The port list on Windows: the values of HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm whose
// name begins with "\device\vcp" (any letter case), in the order the registry enumerates them.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "ui/port_list.hpp"

namespace vantrel {

namespace {

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

bool isVirtualComPort(std::wstring name) {
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
    return name.rfind(L"\\device\\vcp", 0) == 0;
}

}  // namespace

std::vector<std::string> getComPorts(const PortListRoots&) {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        if (!isVirtualComPort(std::wstring(name, nameLength))) continue;
        std::wstring port(data, dataSize / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') port.pop_back();
        ports.push_back(toUtf8(port));
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace vantrel
