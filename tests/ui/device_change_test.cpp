// Which device-change messages mean that a serial port came or went.
#include <gtest/gtest.h>

#include "ui/port_list.hpp"

namespace vantrel {
namespace {

struct BroadcastHeader {
    uint32_t size;
    uint32_t deviceType;
    uint32_t reserved;
};

TEST(DeviceChange, OnlyPortsArrivingOrLeavingCount) {
    const BroadcastHeader port{12, 3, 0};
    const BroadcastHeader volume{12, 2, 0};
    EXPECT_TRUE(isPortChange(0x8000, &port));
    EXPECT_TRUE(isPortChange(0x8004, &port));
    EXPECT_FALSE(isPortChange(0x8000, &volume));
    EXPECT_FALSE(isPortChange(0x0007, nullptr)) << "other events do not read the header";
    EXPECT_FALSE(isPortChange(0x8003, &port));
}

}  // namespace
}  // namespace vantrel
