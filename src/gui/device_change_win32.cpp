// WM_DEVICECHANGE for the port list: a serial port that arrives or is removed makes the
// watcher look again at once.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include "gui/port_watcher.hpp"
#include "ui/port_list.hpp"

namespace vantrel {

namespace {

class DeviceChangeFilter : public QAbstractNativeEventFilter {
  public:
    explicit DeviceChangeFilter(PortWatcher* watcher) : watcher_(watcher) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || !watcher_) return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DEVICECHANGE &&
            isPortChange(static_cast<uintptr_t>(msg->wParam),
                         reinterpret_cast<const void*>(msg->lParam))) {
            watcher_->deviceChanged();
        }
        return false;  // the window's own handling goes on
    }

  private:
    QPointer<PortWatcher> watcher_;
};

}  // namespace

void watchDeviceChanges(PortWatcher* watcher) {
    auto* filter = new DeviceChangeFilter(watcher);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    QObject::connect(watcher, &QObject::destroyed, [filter] {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
    });
}

}  // namespace vantrel
