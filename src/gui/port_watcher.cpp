#include "gui/port_watcher.hpp"

#include <algorithm>

namespace vantrel {

namespace {

constexpr int kLookIntervalMs = 1000;

bool sameSet(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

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
    // The same ports listed in another order are no arrival or removal.
    if (sameSet(now, ports_)) return;
    ports_ = std::move(now);
    emit portsChanged();
}

}  // namespace vantrel
