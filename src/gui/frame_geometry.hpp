#pragma once
// The designed places of the secondary windows are given for their frames (title bar and
// borders included), Qt's geometry is the client area: these convert between the two.
#include <QFont>
#include <functional>
#include <initializer_list>
#include <QMargins>
#include <QRect>

#include "ui/docking.hpp"
#include "ui/window_layout.hpp"

class QWidget;

namespace vantrel {

// The window frame's margins as far as the platform knows them: after the native window
// exists; some window managers tell them only once the window is shown (0 until then).
QMargins knownFrameMargins(QWidget& window);

inline ScreenRect toScreenRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}
inline QRect toQRect(const ScreenRect& r) {
    return {r.left, r.top, r.width, r.height};
}
// The screen's area for windows (without panels and task bars) where `window` is.
ScreenRect availableArea(const QWidget& window);

// The described font: its face where the system has it, else the nearest, at its pixel height.
QFont fontOf(const layout::Font& font);
inline QRect toQRect(const layout::Box& b) {
    return {b.left, b.top, b.width, b.height};
}

// Fixes the window's size and place so that its frame covers `frame`.
void setFixedFrameGeometry(QWidget& window, const QRect& frame);

// A window manager frames a window some moments after it is shown and tells Qt the frame's
// size without any event to the window, so a place worked out from frames at show time is
// worked out from frames of 0. This calls `place` again each time the frame margins of one of
// `windows` change during the next second (and never after `context` is gone).
void placeAgainWhenFramed(QObject& context, std::initializer_list<QWidget*> windows,
                          std::function<void()> place);

}  // namespace vantrel
