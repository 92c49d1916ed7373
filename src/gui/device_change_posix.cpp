#include "gui/port_watcher.hpp"

namespace vantrel {

// Device nodes come and go under /dev, which the port watcher already watches.
void watchDeviceChanges(PortWatcher*) {}

}  // namespace vantrel
