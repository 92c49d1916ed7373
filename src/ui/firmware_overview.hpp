#pragma once
// The firmware overview of a job: the rows the window's overview and the command line show.
#include <cstdint>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/overview.hpp"

namespace vantrel {

// The row of `header` as every view shows it: its date (the header's one free text) escaped.
OverviewRow shownOverviewRow(const TBl3FileHeader& header);

// The loaded or inspected file `file` first (when there is one), then the built-in images from
// the last to the first.
std::vector<OverviewRow> firmwareOverview(const SharedFirmware& file);

}  // namespace vantrel
