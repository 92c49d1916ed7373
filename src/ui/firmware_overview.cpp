/*
 * Builds the overview's rows from the image headers, the given file's first when there is one,
 * then the built-in images from the highest number down to 1, each with its date made fit to show.
 */
#include "ui/firmware_overview.hpp"

#include "firmware/catalogue.hpp"
#include "ui/shown_text.hpp"

namespace vantrel {

OverviewRow shownOverviewRow(const TBl3FileHeader& header) {
    OverviewRow row = overviewRow(header);
    row.date = shownText(row.date);
    return row;
}

std::vector<OverviewRow> firmwareOverview(const SharedFirmware& file) {
    std::vector<OverviewRow> rows;
    TBl3FileHeader header;
    if (file) {
        getHeader(file, kLoadedFile, header);
        rows.push_back(shownOverviewRow(header));
    }
    for (int32_t source = builtInCount(); source >= 1; --source) {
        getHeader(file, source, header);
        rows.push_back(shownOverviewRow(header));
    }
    return rows;
}

}  // namespace vantrel
