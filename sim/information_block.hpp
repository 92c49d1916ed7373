#pragma once
#include <cstdint>

namespace vantrel::sim {

// Number of the 64-byte block that holds the logger's information block on `platform`:
// region 0's first address / 64, block 0 where the platform has no region 0.
uint16_t informationBlockOf(uint16_t platform);

}  // namespace vantrel::sim
