#pragma once
// The windows described once: every rectangle, font, caption and gap of the main window, the
// report window, the message box and the overview, in designed pixels at 100 % (96 DPI). Each
// window toolkit lays its controls out from here and scales them for the screen; nothing here
// draws.
#include <algorithm>
#include <string>

#include "ui/captions.hpp"

namespace vantrel::layout {

// A rectangle in designed pixels, relative to its window's client area (or its panel).
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    constexpr int right() const { return left + width; }
    constexpr int bottom() const { return top + height; }
    constexpr bool operator==(const Box&) const = default;
};

// A font by face and designed height in pixels; a toolkit that lacks the face takes its nearest.
struct Font {
    const char* face;
    int pixels;
};

// A caption with its access key: '&' before the key letter, as both toolkits mark it.
struct Caption {
    const char* text;     // as the user reads it
    const char* withKey;  // with the '&' marker
};

namespace main_window {
constexpr int kClientWidth = 444;
constexpr int kPanelHeight = 201;  // everything but the menu bar and the status bar
constexpr int kStatusHeight = 19;
constexpr Font kFont{"Tahoma", 13};
constexpr Box kBevel{0, 0, kClientWidth, 2};  // a line along the top, under the menu
constexpr Box kComportLabel{16, 18, 76, 17};
constexpr Box kPortBox{96, 14, 329, 25};
constexpr int kPortListHeight = 200;  // the dropped-down list below the port box
constexpr Box kProgressBar{16, 57, 409, 33};
constexpr Box kCancelClose{250, 107, 139, 41};  // Cancel and Close alternate in one place
constexpr int kUpdateLeft = 50;
constexpr int kFileButtonGap = 8;  // between Update and File in file mode
constexpr Box kReadInfoOnly{32, 168, 145, 17};
constexpr Box kAllowOlder{200, 168, 225, 17};
// The job's repeats, wait and time left: a row of its own under the buttons, as wide as the bar,
// so that its longest text ("Repeat 10, then formatting the measurement memory, 12:34 left")
// fits at every scaling.
constexpr Box kActivity{16, 149, 409, 18};
constexpr Font kActivityFont{"Tahoma", 12};

// Update alone takes Close's width; in file mode Update and File share it, side by side.
constexpr Box updateButton(bool fileMode) {
    return {kUpdateLeft, kCancelClose.top, fileMode ? kCancelClose.width / 2 : kCancelClose.width,
            kCancelClose.height};
}
constexpr Box fileButton() {
    const Box update = updateButton(true);
    return {update.right() + kFileButtonGap, update.top, update.width, update.height};
}

constexpr Caption kComport{caption::kComport, "Com&port:"};
constexpr Caption kUpdate{caption::kUpdate, "&Update"};
constexpr Caption kCancel{caption::kCancel, "&Cancel"};
constexpr Caption kClose{caption::kClose, "C&lose"};
constexpr Caption kFile{caption::kFile, "&File"};
constexpr Caption kReadInfoOnlyCaption{caption::kReadInfoOnly, "&Read info only"};
constexpr Caption kAllowOlderCaption{caption::kAllowOlder, "Write &older firmware"};
constexpr Caption kInfoMenu{caption::kInfoMenuVersioned, "&Info v2022-08-17"};
constexpr Caption kFirmwareItem{caption::kFirmwareItem, "&Firmware"};
constexpr Caption kFileVersionItem{caption::kFileVersionItem, "File &version"};
constexpr Caption kExitItem{caption::kExitItem, "E&xit"};
constexpr Caption kStationItem{caption::kStationItem, "&Station"};
}  // namespace main_window

// The station's controls with their access keys; a row's own buttons have none (every row has
// them), Tab reaches them.
namespace station {
constexpr Caption kUpdateAll{caption::kUpdateAll, "&Update all"};
constexpr Caption kCancelAll{caption::kCancelAll, "Cancel &all"};
constexpr Caption kFile{caption::kFile, "&File"};
constexpr Caption kAutoUpdate{caption::kAutoUpdate, "Update each logger when it is &plugged in"};
constexpr Caption kOnlyOutdated{caption::kOnlyOutdated, "&Only loggers that need it"};
constexpr Caption kLog{caption::kLog, "&Log:"};
constexpr Caption kChooseLog{caption::kChooseLog, "C&hoose\u2026"};
constexpr Caption kAddPortLabel{caption::kAddPortLabel, "Por&t:"};
constexpr Caption kAddPort{caption::kAddPort, "A&dd"};
constexpr Caption kPortList{caption::kPortList, "Port li&st\u2026"};
}  // namespace station

namespace report {
constexpr int kClientWidth = 454;  // replaced by the main window's width when it is made
constexpr int kClientHeight = 141;
constexpr Font kFont{"Tahoma", 11};
}  // namespace report

namespace message_box {
constexpr int kClientWidth = 435;   // replaced by the main window's width less the insets
constexpr int kClientHeight = 101;  // the least; the box grows to show its whole text
constexpr int kPanelHeight = 45;    // along the bottom, holding OK
constexpr int kMargin = 3;          // around OK and around the text
constexpr Box kButton{kMargin, kMargin, 93, 39};  // in the panel
constexpr Font kFont{"Tahoma", 13};
constexpr Caption kOk{caption::kOk, "OK"};

// The client height that shows a text of `textHeight` (the text box's whole height, its frame
// and inner margins included) without scrolling: never below the designed height, never above
// `maxClientHeight` (what the screen leaves; the text then scrolls). Both in the same pixels,
// `scaled` being the designed pixels at the screen's scale.
template <class Scaled>
int clientHeightFor(int textHeight, int maxClientHeight, const Scaled& scaled) {
    const int needed = textHeight + 2 * scaled(kMargin) + scaled(kPanelHeight);
    return std::min(std::max(needed, scaled(kClientHeight)), maxClientHeight);
}
}  // namespace message_box

namespace overview {
constexpr int kClientWidth = 318;  // designed; every show sets the width to the columns'
constexpr int kClientHeight = 209;
constexpr int kPanelHeight = 37;
constexpr Box kButton{13, 7, 98, 24};  // in the panel
constexpr Font kFont{"Tahoma", 11};
constexpr const char* kColumns[] = {"Firmware", "Version", "Platform", "Print", "Date", "BL"};
constexpr int kColumnCount = 6;
}  // namespace overview

}  // namespace vantrel::layout
