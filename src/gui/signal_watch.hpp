#pragma once
// SIGINT, SIGTERM and SIGHUP end the window as they end the command line: the running jobs are
// cancelled, each worker closes its port, the station logs every job's row, then the program
// ends. The signal only writes a byte into a pipe; the window's thread does the rest.
#include <QObject>

class QSocketNotifier;

namespace vantrel {

class SignalWatch : public QObject {
    Q_OBJECT
  public:
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

  signals:
    // On the window's thread, once per signal.
    void endRequested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantrel
