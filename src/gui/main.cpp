// vantrel-update-gui: the desktop window of the Vantrel firmware update.
#include <QApplication>
#include <QIcon>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "link/comm_thread.hpp"
#include "link/port_trace.hpp"
#include "procedure/vantrel_comm_thread.hpp"

namespace {

// Long enough for a worker to notice the cancel request behind the link's own fixed waits.
constexpr int kWorkerShutdownMs = 8000;

std::vector<std::string> programArguments() {
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
    return args;
}

// Takes "--trace FILE" out of the arguments: every job's port then writes its events to FILE.
std::shared_ptr<vantrel::PortTrace> takeTraceOption(std::vector<std::string>& args) {
    const auto option = std::find(args.begin(), args.end(), "--trace");
    if (option == args.end() || option + 1 == args.end()) return nullptr;
    auto trace = std::make_shared<vantrel::PortTrace>(*(option + 1));
    args.erase(option, option + 2);
    return trace;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("vantrel-update-gui");
    QApplication::setWindowIcon(QIcon::fromTheme("vantrel-update-gui"));
    WorkerClass = &workerOf<TVantrelCommThread>;

    int result = 0;
    {
        MainWindowSetup setup;
        setup.args = programArguments();
        if (auto trace = takeTraceOption(setup.args)) {
            setup.environment = [trace, plain = setup.environment] {
                WorkerEnvironment env = plain();
                env.openPort = tracedOpener(trace, env.openPort);
                return env;
            };
        }
        TfrmMain frmMain(std::move(setup));
        frmMain.show();
        result = QApplication::exec();
    }
    // The window is gone and its queue closed; a worker stopped by closing during a job still
    // has to let go of the serial port.
    TCommThread::waitForWorkers(kWorkerShutdownMs);
    return result;
}
