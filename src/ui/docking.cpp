/*
 * Computes window frames from the work area and the frames of other windows, as integer arithmetic
 * that keeps no state between calls.
 */
#include "ui/docking.hpp"

#include <algorithm>
#include <numeric>

namespace vantrel {

namespace {

constexpr int kMessageInset = 10;
constexpr int kColumnExtra = 5;
constexpr int kListExtra = 30;

}  // namespace

ScreenRect dockedBelow(const ScreenRect& mainFrame, int width, int height,
                       const ScreenRect& workArea, int minHeight) {
    const int room = workArea.bottom() - mainFrame.bottom();
    // With the main window's bottom at 900 and the work area ending at 1040, a height of 300 is
    // cut to 140. At 1000 only 40 remain, so minHeight wins and the frame runs past the work area.
    return {mainFrame.left, mainFrame.bottom(), width, std::max(std::min(height, room), minHeight)};
}

ScreenRect placeMainWindow(const ScreenRect& workArea, int width, int height, int reportHeight) {
    ScreenRect main{workArea.left + (workArea.width - width) / 2,
                    workArea.top + (workArea.height - height) / 2, width, height};
    // In a work area from 0 to 1040, a window 400 high starts at top 320 and ends at 720. A 400
    // high report then overflows by 80, so top becomes 240.
    const int overflow = main.bottom() + reportHeight - workArea.bottom();
    if (overflow > 0) main.top = std::max(workArea.top, main.top - overflow);
    return main;
}

ScreenRect messageBoxFrame(const ScreenRect& over, int boxHeight, const ScreenRect& workArea) {
    const int top = over.bottom() - boxHeight - kMessageInset;
    return {over.left + kMessageInset, std::max(top, workArea.top), over.width - 2 * kMessageInset,
            boxHeight};
}

int overviewColumnWidth(int headerFit, int contentFit) {
    return std::max(headerFit, contentFit) + kColumnExtra;
}

int overviewClientWidth(const std::vector<int>& columnWidths) {
    return std::accumulate(columnWidths.begin(), columnWidths.end(), 0) + kListExtra;
}

ScreenRect stationReportFrame(const ScreenRect& stationFrame, int width, int height,
                              const ScreenRect& workArea, int offset) {
    ScreenRect frame{stationFrame.left + offset, stationFrame.top + offset,
                     std::min(width, workArea.width), std::min(height, workArea.height)};
    // The size was cut to the work area above, so the upper bound cannot fall below the lower one,
    // which std::clamp requires.
    frame.left = std::clamp(frame.left, workArea.left, workArea.right() - frame.width);
    frame.top = std::clamp(frame.top, workArea.top, workArea.bottom() - frame.height);
    return frame;
}

}  // namespace vantrel
