#include <cstring>

#include "ui/port_list.hpp"

namespace vantrel {

namespace {

// Values of the system's device-change broadcast.
constexpr uintptr_t kDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
constexpr uintptr_t kDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
constexpr uint32_t kDeviceTypePort = 3;              // DBT_DEVTYP_PORT
constexpr size_t kDeviceTypeOffset = 4;              // after the header's size field

}  // namespace

bool isPortChange(uintptr_t event, const void* header) {
    if (event != kDeviceArrival && event != kDeviceRemoveComplete) return false;
    if (!header) return false;
    uint32_t deviceType = 0;
    std::memcpy(&deviceType, static_cast<const unsigned char*>(header) + kDeviceTypeOffset,
                sizeof deviceType);
    return deviceType == kDeviceTypePort;
}

}  // namespace vantrel
