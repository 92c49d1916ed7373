/*
 * Places windows by their outer frame although Qt sizes them by their client area. Frame margins
 * are read from the native window, subtracted from the wanted frame, and polled for a short while
 * afterwards, because they may change once the window is on screen.
 */
#include "gui/frame_geometry.hpp"

#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <vector>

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
    // Without a screen a 65536 by 65536 area stands in, so callers still get a usable rectangle.
    return toScreenRect(screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16));
}

void setFixedFrameGeometry(QWidget& window, const QRect& frame) {
    const QMargins margins = knownFrameMargins(window);
    // A 400 by 300 frame with margins of 8 left, right and bottom and 30 on top leaves a client
    // area of 384 by 262.
    window.setFixedSize(frame.width() - margins.left() - margins.right(),
                        frame.height() - margins.top() - margins.bottom());
    window.move(frame.topLeft());  // a window's position is its frame's
}

void placeAgainWhenFramed(QObject& context, std::initializer_list<QWidget*> windows,
                          std::function<void()> place) {
    constexpr int kPollMs = 25;
    constexpr int kPolls = 40;  // a second: window managers frame a window well within it
    struct Watched {
        QPointer<QWidget> window;
        QMargins margins;
    };
    std::vector<Watched> watched;
    for (QWidget* window : windows) watched.push_back({window, knownFrameMargins(*window)});
    // The context owns the timer, so destroying it also ends the polling.
    auto* timer = new QTimer(&context);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, watched = std::move(watched), place = std::move(place),
                      polls = 0]() mutable {
                         bool changed = false;
                         for (Watched& w : watched) {
                             // The window may have been destroyed since the last poll; the
                             // QPointer is null then.
                             if (!w.window) continue;
                             const QMargins now = knownFrameMargins(*w.window);
                             changed = changed || now != w.margins;
                             w.margins = now;
                         }
                         // Called after the loop, so several windows changing in one poll cause
                         // one placement.
                         if (changed) place();
                         // Deletion is deferred because the timer is still emitting the signal
                         // that runs this lambda.
                         if (++polls == kPolls) timer->deleteLater();
                     });
    timer->start();
}

}  // namespace vantrel
