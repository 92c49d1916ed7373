#pragma once
// The designed places of the secondary windows are given for their frames (title bar and
// borders included), Qt's geometry is the client area: these convert between the two.
#include <QMargins>
#include <QRect>

class QWidget;

namespace vantrel {

// The window frame's margins as far as the platform knows them: after the native window
// exists; some window managers tell them only once the window is shown (0 until then).
QMargins knownFrameMargins(QWidget& window);

// Fixes the window's size and place so that its frame covers `frame`.
void setFixedFrameGeometry(QWidget& window, const QRect& frame);

}  // namespace vantrel
