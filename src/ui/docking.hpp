#pragma once
// Where the secondary windows go relative to the main window: the report window docked below
// it, the message box over its lower part, the overview over its top-left corner. Plain
// arithmetic on frames (title bar and borders included) in screen pixels, shared by every
// window toolkit.
#include <vector>

namespace vantrel {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const ScreenRect&) const = default;
};

// The smallest height the report window is cut to when the screen is short: a title bar and
// a few lines at 100 %.
constexpr int kMinReportHeight = 80;

// The report window's frame: flush below `mainFrame`, same left edge, `width` as it was made,
// its designed `height` cut to what `workArea` leaves below the main window (never below
// `minHeight`).
ScreenRect dockedBelow(const ScreenRect& mainFrame, int width, int height,
                       const ScreenRect& workArea, int minHeight = kMinReportHeight);

// The main window's frame at start: centred in the work area, then moved up as far as needed
// (never above the work area's top) for a report window of `reportHeight` to fit below it.
ScreenRect placeMainWindow(const ScreenRect& workArea, int width, int height, int reportHeight);

// The message box over `over` (the main window): 10 inside its left, right and bottom edges,
// `boxHeight` high. A box taller than the main window reaches above it, but never above the top
// of `workArea`; then it comes down as far as needed.
ScreenRect messageBoxFrame(const ScreenRect& over, int boxHeight, const ScreenRect& workArea);

// A station row's report window: over the station's frame, `offset` in from its top-left
// corner, `width` x `height` cut to the work area and moved inside it, so that it never opens
// off the screen whatever the scaling.
ScreenRect stationReportFrame(const ScreenRect& stationFrame, int width, int height,
                              const ScreenRect& workArea, int offset = 40);

// A column of the overview: the larger of its header's and its widest cell's fitted width, plus 5.
int overviewColumnWidth(int headerFit, int contentFit);
// The overview's client width: its columns plus 30.
int overviewClientWidth(const std::vector<int>& columnWidths);

}  // namespace vantrel
