#pragma once
// The rows of the firmware overview: one per firmware header, with names instead of codes.
// No toolkit here; the window and the command line draw the rows their own way.
#include <string>
#include <vector>

#include "firmware/header.hpp"

namespace vantrel {

struct OverviewRow {
    std::string firmware, version, platform, print, date, bl;
    bool operator==(const OverviewRow&) const = default;
};

// Firmware: class name (variant by print), Version: "1.05", Platform and Print: names,
// Date: unchanged, BL: generation "." version, e.g. "3.0".
OverviewRow overviewRow(const TBl3FileHeader& h);

// A text table with the header "Firmware  Version  Platform  Print  Date  BL": every column
// padded to its widest cell, two blanks between columns, no trailing blanks, '\n' line ends.
// With `images`, a first column "Image" holds each row's cell.
std::string formatOverviewTable(const std::vector<OverviewRow>& rows,
                                const std::vector<std::string>& images = {});

}  // namespace vantrel
