// The registry as the program reads it under Wine: the system's serial port map for the port
// list, and the per-user value that switches internal mode on. Each test writes the values it
// needs and removes them again.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/options.hpp"
#include "ui/port_list.hpp"

namespace vantrel {
namespace {

constexpr wchar_t kSerialPortMap[] = L"hardware\\devicemap\\serialcomm";
constexpr wchar_t kOrvKey[] = L"Software\\Brennet\\Orv";

// A key the test writes values into; the values it wrote are removed at the end, and the key
// too when the test created it.
class ScratchKey {
  public:
    ScratchKey(HKEY root, const wchar_t* path) : root_(root), path_(path) {
        DWORD disposition = 0;
        created_ =
            ::RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key_, &disposition) == ERROR_SUCCESS &&
            disposition == REG_CREATED_NEW_KEY;
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    ~ScratchKey() {
        for (const auto& name : written_) ::RegDeleteValueW(key_, name.c_str());
        ::RegCloseKey(key_);
        if (created_) ::RegDeleteKeyW(root_, path_.c_str());
    }

    bool set(const std::wstring& name, DWORD type, const void* data, size_t bytes) {
        written_.push_back(name);
        return ::RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
    }
    bool setString(const std::wstring& name, const std::wstring& text) {
        return set(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    bool setDword(const std::wstring& name, DWORD value) {
        return set(name, REG_DWORD, &value, sizeof value);
    }

    // The value names in the order the registry enumerates them.
    std::vector<std::wstring> valueNames() const {
        std::vector<std::wstring> names;
        for (DWORD index = 0;; ++index) {
            wchar_t name[1024];
            DWORD length = 1024;
            if (::RegEnumValueW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }

  private:
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
    bool created_ = false;
    std::vector<std::wstring> written_;
};

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// One value of the serial port map and whether the port list takes it.
struct PortValue {
    std::wstring name;
    DWORD type;
    std::wstring data;
    bool counted;  // the size includes the terminating zero
    bool taken;
};

TEST(PortList, TakesTheVirtualComPortsOfTheSerialPortMap) {
    ASSERT_TRUE(getComPorts().empty()) << "Wine's own serial ports are no virtual COM ports";
    const std::vector<PortValue> values = {
        // name | type | data | zero counted | taken
        {L"\\Device\\VCP0", REG_SZ, L"COM7", true, true},
        {L"\\Device\\Serial7", REG_SZ, L"COM1", true, false},
        {L"\\DEVICE\\VCP3", REG_SZ, L"COM9", true, true},
        {L"\\device\\vcp", REG_SZ, L"COM22", true, true},                 // just the prefix
        {L"\\Device\\USB\\device\\vcp4", REG_SZ, L"COM21", true, false},  // not at the start
        {L"\\Device\\VCP6", REG_SZ, L"COM30", false, true},               // stored without its zero
        {L"\\Device\\VCP5", REG_DWORD, L"", true, false},                 // no string
        {L"\\Device\\VCP_" + std::wstring(300, L'x'), REG_SZ, L"COM31", true, true},
    };
    ScratchKey map(HKEY_LOCAL_MACHINE, kSerialPortMap);
    for (const auto& v : values) {
        if (v.type == REG_DWORD) {
            ASSERT_TRUE(map.setDword(v.name, 5));
        } else {
            const size_t chars = v.data.size() + (v.counted ? 1 : 0);
            ASSERT_TRUE(map.set(v.name, REG_SZ, v.data.c_str(), chars * sizeof(wchar_t)));
        }
    }

    // The expected ports in the registry's own order, which the list keeps.
    std::vector<std::string> expected;
    for (const auto& name : map.valueNames()) {
        const auto it = std::find_if(values.begin(), values.end(),
                                     [&](const PortValue& v) { return v.name == name; });
        if (it != values.end() && it->taken) expected.push_back(narrow(it->data));
    }
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(getComPorts(), expected);
}

TEST(PortList, IsEmptyWithoutVirtualComPorts) {
    ScratchKey map(HKEY_LOCAL_MACHINE, kSerialPortMap);
    ASSERT_TRUE(map.setString(L"\\Device\\Serial9", L"COM3"));
    EXPECT_TRUE(getComPorts().empty());
}

// How the value "intern" is stored, and whether it switches internal mode on.
struct InternCase {
    const char* name;
    bool keyExists;
    DWORD type;  // REG_NONE: no value; REG_SZ: the number as decimal text
    uint64_t number;
    bool internal;
};

class InternalMode : public testing::TestWithParam<InternCase> {
  protected:
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brennet"); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brennet"); }
};

TEST_P(InternalMode, OnlyTheAccessCodeAsADwordSwitchesItOn) {
    const InternCase& c = GetParam();
    if (c.keyExists) {
        ScratchKey orv(HKEY_CURRENT_USER, kOrvKey);
        if (c.type == REG_DWORD) {
            ASSERT_TRUE(orv.setDword(L"intern", static_cast<DWORD>(c.number)));
        } else if (c.type == REG_QWORD) {
            ASSERT_TRUE(orv.set(L"intern", REG_QWORD, &c.number, sizeof c.number));
        } else if (c.type == REG_SZ) {
            ASSERT_TRUE(orv.setString(L"intern", std::to_wstring(c.number)));
        }
        EXPECT_EQ(isInternalMode(), c.internal);
    } else {
        EXPECT_EQ(isInternalMode(), c.internal);
    }
}

const uint64_t kCode = static_cast<uint64_t>(internalModeCode());

INSTANTIATE_TEST_SUITE_P(Values, InternalMode,
                         testing::Values(
                             // name | key | value type | number | internal mode
                             InternCase{"no_key", false, REG_NONE, 0, false},
                             InternCase{"no_value", true, REG_NONE, 0, false},
                             InternCase{"access_code", true, REG_DWORD, kCode, true},
                             InternCase{"other_number", true, REG_DWORD, kCode + 1, false},
                             InternCase{"zero", true, REG_DWORD, 0, false},
                             InternCase{"code_as_text", true, REG_SZ, kCode, false},
                             InternCase{"code_as_qword", true, REG_QWORD, kCode, false}),
                         [](const testing::TestParamInfo<InternCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vantrel
