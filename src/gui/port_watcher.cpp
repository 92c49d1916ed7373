/*
 * Keeps the last port list and compares it with a fresh one on each look, signalling only when the
 * two differ.
 */
#include "gui/port_watcher.hpp"

#include "ui/window_rules.hpp"

namespace vantrel {

namespace {

constexpr int kLookIntervalMs = 1000;

}  // namespace

PortWatcher::PortWatcher(PortListRoots roots, QObject* parent)
    : QObject(parent), roots_(std::move(roots)), ports_(getComPorts(roots_)) {
    watcher_.addPath(QString::fromStdString(roots_.dev));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
    fallback_.setInterval(kLookIntervalMs);
    connect(&fallback_, &QTimer::timeout, this, [this] { look(); });
    fallback_.start();
    watchDeviceChanges(this);
}

void PortWatcher::look() {
    auto now = getComPorts(roots_);
    if (!portListChanged(ports_, now)) return;
    // Stored before the signal, so that a slot calling ports() already reads the new list.
    ports_ = std::move(now);
    emit portsChanged();
}

}  // namespace vantrel
