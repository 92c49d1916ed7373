#include "sim/information_block.hpp"

#include "firmware/memory_map.hpp"
#include "link/device_protocol.hpp"

namespace vantrel::sim {

uint16_t informationBlockOf(uint16_t platform) {
    TMemoryMap map;
    getMemoryMap(platform, map);
    const TMemoryRegion& info = map.region[kInfoBlockRegion];
    // An absent region reads as address 0, which is where the program then looks.
    return static_cast<uint16_t>((info.present ? info.first : 0) / protocol::kDataLineBytes);
}

}  // namespace vantrel::sim
