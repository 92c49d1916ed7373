#include "gui/frame_geometry.hpp"

#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vantrel {

QMargins knownFrameMargins(QWidget& window) {
    window.winId();  // creates the native window, which knows its frame
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins{};
}

QFont fontOf(const layout::Font& font) {
    QFont described(font.face);
    described.setPixelSize(font.pixels);
    return described;
}

ScreenRect availableArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    return toScreenRect(screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16));
}

void setFixedFrameGeometry(QWidget& window, const QRect& frame) {
    const QMargins margins = knownFrameMargins(window);
    window.setFixedSize(frame.width() - margins.left() - margins.right(),
                        frame.height() - margins.top() - margins.bottom());
    window.move(frame.topLeft());  // a window's position is its frame's
}

}  // namespace vantrel
