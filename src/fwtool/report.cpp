/*
 * Builds text from firmware that is already loaded and leaves the printing to the caller. The
 * summary takes the header, the block count, the memory regions and the address span in turn and
 * lines their values up in one column. The comparison passes header fields through a helper that
 * records mismatches, then walks both block maps to sort block numbers into three lists, which
 * come out as compact ranges. Both rely on the block maps running in ascending block order.
 */
#include "fwtool/report.hpp"

#include <vector>

#include "firmware/identity.hpp"
#include "firmware/overview.hpp"
#include "link/device_protocol.hpp"

namespace vantrel::fwtool {

namespace {

// Values start at column 14: "  regions" is 9 characters long and gets 5 spaces. The literal line
// in checkedSignatureLine keeps the same column, so change both together.
std::string item(const std::string& name, const std::string& value) {
    std::string line = "  " + name;
    // The size test comes first because the unsigned subtraction would wrap for a longer name;
    // such a name gets a single space.
    line.append(line.size() < 14 ? 14 - line.size() : 1, ' ');
    return line + value + "\n";
}

std::string headerText(const TBl3FileHeader& h) {
    const OverviewRow row = overviewRow(h);
    return row.firmware + " " + row.version + " (class " + std::to_string(h.orv_class) +
           "), platform " + std::to_string(h.orv_platform) + " " + row.platform + ", print " +
           std::to_string(h.orv_print) + " " + row.print + ", bootloader " + row.bl + ", date " +
           row.date;
}

// "0x0240-0x025E, 0x03DF (32 blocks)"
std::string blockRanges(const std::vector<uint16_t>& blocks) {
    // Expects ascending numbers without duplicates, since a run grows only while the next number
    // is exactly one higher. For example, 0x0240, 0x0241, 0x03DF gives "0x0240-0x0241, 0x03DF (3
    // blocks)".
    std::string text;
    for (size_t i = 0; i < blocks.size();) {
        // j ends on the last block of the run that starts at i. The sum in the test is an int, so
        // 0xFFFF + 1 does not wrap round to match block 0.
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        char range[24];
        if (j == i) {
            std::snprintf(range, sizeof range, "0x%04X", blocks[i]);
        } else {
            std::snprintf(range, sizeof range, "0x%04X-0x%04X", blocks[i], blocks[j]);
        }
        text += (text.empty() ? "" : ", ") + std::string(range);
        i = j + 1;
    }
    return text + " (" + std::to_string(blocks.size()) +
           (blocks.size() == 1 ? " block)" : " blocks)");
}

std::string regionsText(const LoadedFirmware& firmware) {
    TMemoryMap map;
    getMemoryMap(firmware.header.orv_platform, map);
    int counts[kMemoryRegions + 1] = {};  // the last: blocks outside every region
    for (const auto& [block, data] : firmware.blocks) {
        // A block is counted once, by its first address; a negative region number sends it to the
        // extra last slot.
        const int region = regionOf(map, firstAddressOf(block));
        ++counts[region < 0 ? kMemoryRegions : region];
    }
    std::string text;
    for (int i = 0; i <= kMemoryRegions; ++i) {
        if (counts[i] == 0) continue;
        // The extra slot has no region of its own, so index 0 stands in to keep the access in
        // range; r is not used in that case.
        const TMemoryRegion& r = map.region[static_cast<size_t>(i < kMemoryRegions ? i : 0)];
        const std::string name = i < kMemoryRegions
                                     ? std::to_string(i) + " (" +
                                           hexAddress(static_cast<uint64_t>(r.first)) + "-" +
                                           hexAddress(static_cast<uint64_t>(r.last)) + ")"
                                     : "outside every region";
        text += (text.empty() ? "" : ", ") + name + ": " + std::to_string(counts[i]) + " blocks";
    }
    return text.empty() ? "none" : text;
}

// Only ever clears `same`, so one mismatch survives any number of equal fields after it.
void compareField(const char* name, const std::string& a, const std::string& b, Difference& d) {
    if (a == b) return;
    d.same = false;
    d.text += std::string(name) + ": " + a + " / " + b + "\n";
}

}  // namespace

std::string summaryText(const LoadedFirmware& firmware) {
    std::string text = item("header", headerText(firmware.header));
    const auto vector = firmware.fileLineOf.find(protocol::kVectorTableBlock);
    text += item("blocks", std::to_string(firmware.blocks.size()) + " of 64 bytes, vector table " +
                               (vector == firmware.fileLineOf.end()
                                    ? std::string("missing")
                                    : "on line " + std::to_string(vector->second)));
    text += item("regions", regionsText(firmware));
    // An empty image has no first or last block to dereference, so the item is left out.
    if (!firmware.blocks.empty()) {
        const uint64_t first = firstAddressOf(firmware.blocks.begin()->first);
        // The end address is inclusive: the last block's first address plus its size less one.
        // Gaps between blocks are not subtracted from this span, while the byte count covers
        // stored blocks only.
        const uint64_t last = firstAddressOf(firmware.blocks.rbegin()->first) + kBlockSize - 1;
        text += item("image", std::to_string(firmware.blocks.size() * kBlockSize) + " bytes in " +
                                  hexAddress(first) + "-" + hexAddress(last));
    }
    return text;
}

Difference compareFirmware(const LoadedFirmware& a, const LoadedFirmware& b) {
    Difference d;
    const TBl3FileHeader& x = a.header;
    const TBl3FileHeader& y = b.header;
    compareField("bootloader", std::to_string(x.orv_bl), std::to_string(y.orv_bl), d);
    compareField("bootloader version", std::to_string(x.orv_bl_ver), std::to_string(y.orv_bl_ver),
                 d);
    compareField("class", std::to_string(x.orv_class), std::to_string(y.orv_class), d);
    // Compared in the form users see, unlike the neighbouring fields, which are compared by their
    // raw header values.
    compareField("version", overviewRow(x).version, overviewRow(y).version, d);
    compareField("platform", std::to_string(x.orv_platform), std::to_string(y.orv_platform), d);
    compareField("print", std::to_string(x.orv_print), std::to_string(y.orv_print), d);
    compareField("date", x.orv_date, y.orv_date, d);

    std::vector<uint16_t> onlyA, onlyB, changed;
    for (const auto& [block, data] : a.blocks) {
        const auto other = b.blocks.find(block);
        if (other == b.blocks.end()) {
            onlyA.push_back(block);
        } else if (other->second != data) {
            changed.push_back(block);
        }
    }
    // Shared blocks were already compared in the first pass, so this one only looks for blocks the
    // first file lacks.
    for (const auto& [block, data] : b.blocks) {
        if (!a.blocks.contains(block)) onlyB.push_back(block);
    }
    const struct {
        const char* name;
        const std::vector<uint16_t>& blocks;
    } kinds[] = {{"blocks only in the first", onlyA},
                 {"blocks only in the second", onlyB},
                 {"blocks that differ", changed}};
    for (const auto& kind : kinds) {
        if (kind.blocks.empty()) continue;
        d.same = false;
        d.text += std::string(kind.name) + ": " + blockRanges(kind.blocks) + "\n";
    }
    return d;
}

}  // namespace vantrel::fwtool
