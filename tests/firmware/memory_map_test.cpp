/*
 * Compares the memory regions that getMemoryMap fills in for a platform code with expected rows,
 * then checks rules that hold across platforms. A map has seven regions, counted from 0, each with
 * a present flag and inclusive first and last addresses. The caller passes in the map to be
 * filled, so the last test reuses one map to show that a new fill replaces the old one completely.
 */
#include "firmware/memory_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantrel {
namespace {

constexpr TMemoryRegion R(int32_t first, int32_t last) {
    return {true, first, last};
}
// An absent region also has first and last at 0, and the row test compares these too, so leftover
// addresses in an absent region count as an error.
constexpr TMemoryRegion none{};

struct MapCase {
    uint16_t platform;
    TMemoryMap map;
};

TEST(MemoryMap, RowsOfTheTable) {
    // The position in the braces is the region's index, so none must hold the place of a gap;
    // leaving it out would shift the regions after it.
    const MapCase cases[] = {
        // the two platforms of the built-in images
        {16,
         {{R(0x1800, 0x187F), R(0x4400, 0x49FF), R(0x4A00, 0x51FF), none, none, R(0x5200, 0xF7FF),
           R(0x10000, 0x243FF)}}},
        {23,
         {{R(0x1800, 0x187F), R(0x8000, 0x85FF), R(0x1880, 0x18FF), R(0x8600, 0x8FFF), none,
           R(0x9000, 0xF7FF), R(0x10000, 0x3FFFF)}}},
        // no information block
        {0, {{none, R(0x1000, 0x107F), R(0x1080, 0x10FF), none, none, R(0x2500, 0xF7FF), none}}},
        {3, {{none, R(0x1000, 0x107F), R(0x1080, 0x10FF), none, none, R(0x8000, 0xF7FF), none}}},
        // a gap in the middle
        {10,
         {{R(0x1000, 0x103F), none, R(0x1040, 0x107F), R(0x1080, 0x10BF), none, R(0x8000, 0xF7FF),
           none}}},
        // information segments listed downward
        {8,
         {{R(0x1900, 0x197F), R(0x1880, 0x18FF), R(0x1800, 0x187F), none, none, R(0x4400, 0xF7FF),
           R(0x10000, 0x243FF)}}},
        // regions 2 and 5 begin at the same address
        {13,
         {{R(0x1800, 0x187F), none, R(0x5C00, 0x83FF), none, none, R(0x5C00, 0xF7FF),
           R(0x10000, 0x25BFF)}}},
        // -2: region 5 covers regions 2 to 4
        {0xFFFE,
         {{R(0x1000, 0x107F), R(0x1080, 0x10FF), R(0x4200, 0x43FF), R(0x4000, 0x41FF),
           R(0x4400, 0x45FF), R(0x4000, 0xF7FF), none}}},
        // radio modules and codes without a row
        {18, {}},
        {19, {}},
        {25, {}},
        {0xFFFD, {}},
        {0xFFFF, {}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.platform);
        TMemoryMap map;
        getMemoryMap(c.platform, map);
        for (size_t region = 0; region < map.region.size(); ++region) {
            SCOPED_TRACE(region);
            // Compared field by field under two traces, so a failure names the platform, the
            // region and the bound that differs.
            EXPECT_EQ(map.region[region].present, c.map.region[region].present);
            EXPECT_EQ(map.region[region].first, c.map.region[region].first);
            EXPECT_EQ(map.region[region].last, c.map.region[region].last);
        }
    }
}

TEST(MemoryMap, RelatedPlatforms) {
    TMemoryMap a;
    TMemoryMap b;
    getMemoryMap(15, a);
    getMemoryMap(21, b);
    EXPECT_EQ(a, b);

    getMemoryMap(6, a);
    getMemoryMap(0xFFFE, b);
    // The two maps may differ only in where region 5 begins. 0xFFFE has it at 0x4000, so with that
    // address set in the other map they must be equal.
    a.region[5].first = 0x4000;
    EXPECT_EQ(a, b);
}

// Program memory has the same shape on every platform: region 5 up to 0xF7FF, region 6 from
// 0x10000; and no region runs backwards.
TEST(MemoryMap, ProgramMemoryShapeOnEveryPlatform) {
    // A uint16_t counter could not pass 0xFFFF, so the loop would not end.
    for (uint32_t platform = 0; platform <= 0xFFFF; ++platform) {
        TMemoryMap map;
        getMemoryMap(static_cast<uint16_t>(platform), map);
        for (const TMemoryRegion& region : map.region) {
            if (region.present) {
                EXPECT_LE(region.first, region.last) << platform;
            }
        }
        if (map.region[5].present) {
            EXPECT_EQ(map.region[5].last, 0xF7FF) << platform;
        }
        if (map.region[6].present) {
            EXPECT_EQ(map.region[6].first, 0x10000) << platform;
        }
    }
}

TEST(MemoryMap, NothingOfAnEarlierFillSurvives) {
    TMemoryMap map;
    getMemoryMap(23, map);
    getMemoryMap(18, map);
    EXPECT_EQ(map, TMemoryMap{});

    // Platform 6 matches 0xFFFE outside region 5, so it fills regions 0, 3 and 4, which platform 0
    // lacks. They must be cleared even though platform 0 has a row of its own.
    getMemoryMap(6, map);
    getMemoryMap(0, map);
    EXPECT_FALSE(map.region[0].present);
    EXPECT_EQ(map.region[0].first, 0);
    EXPECT_FALSE(map.region[3].present);
    EXPECT_FALSE(map.region[4].present);
}

}  // namespace
}  // namespace vantrel
