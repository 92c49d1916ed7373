#pragma once
// The designed places of the secondary windows are given for their frames (title bar and
// borders included), Qt's geometry is the client area: these convert between the two.
#include <QMargins>
#include <QRect>

#include "ui/docking.hpp"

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

// Fixes the window's size and place so that its frame covers `frame`.
void setFixedFrameGeometry(QWidget& window, const QRect& frame);

}  // namespace vantrel
