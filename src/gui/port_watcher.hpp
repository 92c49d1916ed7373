#pragma once
// Notices serial ports coming and going: a watch on the device directory reacts at once, and a
// look every second catches what the watch misses (no inotify, a node made before the sysfs
// entry was complete). Only a change of the port list itself counts: other devices arriving
// or leaving change nothing.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/port_list.hpp"

namespace vantrel {

class PortWatcher : public QObject {
    Q_OBJECT
  public:
    explicit PortWatcher(PortListRoots roots, QObject* parent = nullptr);

    // The ports found by the last look, in the order the system lists them.
    const std::vector<std::string>& ports() const { return ports_; }

    // The system announced that a port came or went: look now.
    void deviceChanged() { look(); }

  signals:
    void portsChanged();

  private:
    void look();

    PortListRoots roots_;
    std::vector<std::string> ports_;
    QFileSystemWatcher watcher_;
    QTimer fallback_;
};

// Lets the system's own device-change announcements reach `watcher` where the platform has
// them (Windows); elsewhere the directory watch does that job.
void watchDeviceChanges(PortWatcher* watcher);

}  // namespace vantrel
