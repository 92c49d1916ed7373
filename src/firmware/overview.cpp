/*
 * Turns firmware headers into rows of display text and lays the rows out as a plain text table.
 * overviewRow replaces codes with names; formatOverviewTable then goes over the rows twice, first
 * to find each column's width and then to append the padded lines. The image column comes last,
 * set before the finished lines.
 */
#include "firmware/overview.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "firmware/identity.hpp"

namespace vantrel {

namespace {

constexpr std::size_t kColumns = 6;
constexpr std::array<const char*, kColumns> kColumnTitles = {"Firmware", "Version", "Platform",
                                                             "Print",    "Date",    "BL"};
constexpr std::string_view kColumnGap = "  ";

// "%d.%.2d": the minor part with at least two digits.
std::string versionText(uint16_t major, uint16_t minor) {
    // Minor 5 becomes "05" and 12 stays "12"; nothing is cut, so 1 and 123 give "1.123".
    const std::string minorText = std::to_string(minor);
    return std::to_string(major) + "." + (minorText.size() < 2 ? "0" : "") + minorText;
}

// The order must match kColumnTitles, since cells, titles and widths share one index.
std::array<std::string, kColumns> cellsOf(const OverviewRow& row) {
    return {row.firmware, row.version, row.platform, row.print, row.date, row.bl};
}

void appendLine(std::string& out, const std::array<std::string, kColumns>& cells,
                const std::array<std::size_t, kColumns>& widths) {
    std::string line;
    for (std::size_t column = 0; column < kColumns; ++column) {
        if (column > 0) line += kColumnGap;
        line += cells[column];
        // Each width must be at least the cell's size, or this unsigned subtraction wraps around.
        line.append(widths[column] - cells[column].size(), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
}

}  // namespace

// A header with an unknown bootloader generation shows the raw 0xFFFF, as in "65535.0".
OverviewRow overviewRow(const TBl3FileHeader& h) {
    return {
        .firmware = classToStr(h.orv_class, h.orv_print),
        .version = versionText(h.orv_verH, h.orv_verL),
        .platform = platformToStr(h.orv_platform),
        .print = printToStr(h.orv_print),
        .date = h.orv_date,
        .bl = std::to_string(h.orv_bl) + "." + std::to_string(h.orv_bl_ver),
    };
}

std::string formatOverviewTable(const std::vector<OverviewRow>& rows,
                                const std::vector<std::string>& images) {
    std::array<std::string, kColumns> titles;
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t column = 0; column < kColumns; ++column) {
        titles[column] = kColumnTitles[column];
        widths[column] = titles[column].size();
    }
    for (const OverviewRow& row : rows) {
        const auto cells = cellsOf(row);
        for (std::size_t column = 0; column < kColumns; ++column) {
            widths[column] = std::max(widths[column], cells[column].size());
        }
    }
    std::string table;
    appendLine(table, titles, widths);
    for (const OverviewRow& row : rows) appendLine(table, cellsOf(row), widths);
    if (images.empty()) return table;
    // "Image" pairs with the title line, so images[0] lands beside rows[0].
    std::vector<std::string> first = {"Image"};
    first.insert(first.end(), images.begin(), images.end());
    std::size_t width = 0;
    for (const auto& cell : first) width = std::max(width, cell.size());
    std::string out;
    std::size_t line = 0;
    for (std::size_t pos = 0; pos < table.size(); ++line) {
        // appendLine ends every line with '\n', so this search finds one.
        const std::size_t end = table.find('\n', pos);
        // With fewer images than rows the remaining cells are blank; surplus images widen the
        // column but are not printed.
        const std::string cell = line < first.size() ? first[line] : std::string();
        out += cell + std::string(width - cell.size(), ' ') + std::string(kColumnGap) +
               table.substr(pos, end - pos + 1);
        pos = end + 1;
    }
    return out;
}

}  // namespace vantrel
