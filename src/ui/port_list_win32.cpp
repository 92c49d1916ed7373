// The port list on Windows: the values of HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm whose
// name begins with "\device\vcp" in any letter case (the USB virtual COM ports), each giving
// its port name, in the order the registry enumerates them.
#include <windows.h>

#include <cwctype>
#include <string_view>

#include "ui/port_list.hpp"

namespace vantrel {

namespace {

constexpr wchar_t kSerialPortMap[] = L"hardware\\devicemap\\serialcomm";
constexpr std::wstring_view kVirtualComPrefix = L"\\device\\vcp";  // lower case

// Read-only access to a key that must exist already; closed on every path.
class ReadOnlyKey {
  public:
    ReadOnlyKey(HKEY root, const wchar_t* path) {
        if (::RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
    ~ReadOnlyKey() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

  private:
    HKEY key_ = nullptr;
};

bool isVirtualComPort(std::wstring_view valueName) {
    if (valueName.size() < kVirtualComPrefix.size()) return false;
    for (size_t i = 0; i < kVirtualComPrefix.size(); ++i) {
        if (std::towlower(valueName[i]) != static_cast<wint_t>(kVirtualComPrefix[i])) return false;
    }
    return true;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

// A string value's data as stored: the terminating zero is not part of the name, and the
// registry does not promise one.
std::wstring_view stringData(const std::wstring& buffer, DWORD bytes) {
    std::wstring_view data(buffer.data(), bytes / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.remove_suffix(1);
    return data;
}

// The ports the map names, of the virtual COM port driver only or of any.
std::vector<std::string> mappedPorts(bool onlyVirtual) {
    std::vector<std::string> ports;
    const ReadOnlyKey key(HKEY_LOCAL_MACHINE, kSerialPortMap);
    if (!key) return ports;  // no serial port at all

    // The longest value name (in characters, without its zero) and data (in bytes).
    DWORD maxName = 0;
    DWORD maxData = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
        return ports;
    }
    std::wstring name(maxName + 1, L'\0');
    std::wstring data(maxData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG result =
            ::RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        if (onlyVirtual && !isVirtualComPort(std::wstring_view(name.data(), nameLength))) continue;
        ports.push_back(toUtf8(stringData(data, dataBytes)));
    }
    return ports;
}

}  // namespace

std::vector<std::string> getComPorts(const PortListRoots&) {
    return mappedPorts(true);
}

std::vector<std::string> getMappedComPorts() {
    return mappedPorts(false);
}

}  // namespace vantrel
