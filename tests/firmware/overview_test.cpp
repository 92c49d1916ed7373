/*
 * Follows firmware headers into the overview that a user sees: overviewRow turns one header into
 * six text cells, firmwareOverview puts the rows in order, and formatOverviewTable lays them out
 * as plain text. The expected rows of the two built-in images are shared by the tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "ui/firmware_overview.hpp"

namespace vantrel {
namespace {

const OverviewRow kImage1{"Vantrel", "1.16", "F5328 B", "A9b", "02.11.2021 08:32:16", "3.0"};
const OverviewRow kImage2{"Vantrel", "1.24", "F5335", "A9f", "17.08.2022 15:54:16", "3.0"};

TEST(OverviewRow, Columns) {
    struct Case {
        TBl3FileHeader header;
        OverviewRow row;
    };
    // The minor version is padded to at least two digits, so 5 gives "1.05" while 100 stays
    // "2.100". The bootloader version is not padded: 2 and 12 give "2.12", and an unknown
    // bootloader of 0xFFFF appears as "65535.0".
    const Case cases[] = {
        {{26151, 1, 16, 16, 18, "02.11.2021 08:32:16", 3, 0}, kImage1},
        {{26151, 1, 5, 23, 49, "d", 2, 12}, {"Vantrel", "1.05", "F5335", "A9f", "d", "2.12"}},
        {{26151, 2, 100, 23, 49, "", 3, 0}, {"Vantrel", "2.100", "F5335", "A9f", "", "3.0"}},
        // codes without a name
        {{26125, 0, 0, 25, 41, "", 0xFFFF, 0}, {"?", "0.00", "?", "?", "", "65535.0"}},
        // the print picks the class variant
        {{26135, 1, 0, 16, 38, "", 3, 0},
         {classToStr(26135, 38), "1.00", "F5328 B", "A10e WLAN UART", "", "3.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.firmware + " " + c.row.version);
        EXPECT_EQ(overviewRow(c.header), c.row);
    }
}

TEST(FirmwareOverview, BuiltInImagesLastFirst) {
    // A null pointer means that no file is loaded, which leaves just the built-in images.
    EXPECT_EQ(firmwareOverview(nullptr), (std::vector<OverviewRow>{kImage2, kImage1}));
}

TEST(FirmwareOverview, LoadedFileOnTop) {
    LoadedImage loaded;
    loaded.header = {26151, 1, 30, 23, 49, "01.01.2024 00:00:00", 3, 0};
    const auto file = std::make_shared<const LoadedImage>(loaded);
    const OverviewRow row{"Vantrel", "1.30", "F5335", "A9f", "01.01.2024 00:00:00", "3.0"};
    EXPECT_EQ(firmwareOverview(file), (std::vector<OverviewRow>{row, kImage2, kImage1}));
}

TEST(FormatOverviewTable, ColumnsPaddedToTheWidestCell) {
    const std::vector<OverviewRow> rows = {
        kImage2,
        {"BL3", "12.34", "?", "A10 Modbus", "", "65535.0"},
    };
    // A column is as wide as its longest cell or heading, plus two blanks: "Vantrel" has 7
    // characters under the 8 of "Firmware", so 3 blanks follow. An empty date is filled up like
    // any other cell, and the last column gets no trailing blanks.
    EXPECT_EQ(formatOverviewTable(rows),
              "Firmware  Version  Platform  Print       Date                 BL\n"
              "Vantrel   1.24     F5335     A9f         17.08.2022 15:54:16  3.0\n"
              "BL3       12.34    ?         A10 Modbus                       65535.0\n");
    EXPECT_EQ(formatOverviewTable({}), "Firmware  Version  Platform  Print  Date  BL\n");
}

}  // namespace
}  // namespace vantrel
