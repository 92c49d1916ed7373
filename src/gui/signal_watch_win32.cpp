#include "gui/signal_watch.hpp"

namespace vantrel {

// A window program on Windows is asked to end by WM_CLOSE and WM_ENDSESSION, which the windows
// handle already; there are no signals to watch.
SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {}
SignalWatch::~SignalWatch() = default;

}  // namespace vantrel
