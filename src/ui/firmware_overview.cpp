/*
 * Reads one header per image into the same reused TBl3FileHeader and turns it into a row; without
 * a file and with no built-in images the result is empty.
 */
#include "ui/firmware_overview.hpp"

#include "firmware/catalogue.hpp"

namespace vantrel {

std::vector<OverviewRow> firmwareOverview(const SharedFirmware& file) {
    std::vector<OverviewRow> rows;
    TBl3FileHeader header;
    if (file) {
        getHeader(file, kLoadedFile, header);
        rows.push_back(overviewRow(header));
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        getHeader(file, source, header);
        rows.push_back(overviewRow(header));
    }
    return rows;
}

}  // namespace vantrel
