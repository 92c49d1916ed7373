#pragma once
// The memory layout of each platform's microcontroller as seven address regions. Region 0
// holds the logger's information block, regions 1 to 4 are small data areas, region 5 is
// program memory below 64 KB (always ending at 0xF7FF) and region 6 program memory from
// 0x10000 upward.
#include <array>
#include <cstdint>

namespace vantrel {

struct TMemoryRegion {
    bool present = false;
    int32_t first = 0;  // first byte address
    int32_t last = 0;   // last byte address, inclusive
    bool operator==(const TMemoryRegion&) const = default;
};

constexpr int kMemoryRegions = 7;

struct TMemoryMap {
    std::array<TMemoryRegion, kMemoryRegions> region{};
    bool operator==(const TMemoryMap&) const = default;
};

constexpr int kInfoBlockRegion = 0;

// Fills `map` for `platform`; a platform without a row (and every region a row leaves out)
// comes back absent with both addresses 0. Nothing of an earlier fill survives.
void getMemoryMap(uint16_t platform, TMemoryMap& map);

}  // namespace vantrel
