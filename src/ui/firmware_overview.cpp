#include "ui/firmware_overview.hpp"

#include "firmware/catalogue.hpp"

namespace vantrel {

std::vector<OverviewRow> firmwareOverview(int32_t selection) {
    std::vector<OverviewRow> rows;
    TBl3FileHeader header;
    if (selection == kLoadedFile) {
        getHeader(kLoadedFile, header);
        rows.push_back(overviewRow(header));
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        getHeader(source, header);
        rows.push_back(overviewRow(header));
    }
    return rows;
}

}  // namespace vantrel
