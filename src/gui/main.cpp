// vantrel-update-gui: the desktop window of the Vantrel firmware update.
#include <QApplication>
#include <QIcon>
#include <iostream>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "gui/signal_watch.hpp"
#include "gui/station_window.hpp"
#include "link/comm_thread.hpp"
#include "link/standard_streams.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/texts.hpp"
#include "ui/window_command_line.hpp"
#include "vantrel_version.hpp"

namespace {

// Long enough for a worker to notice the cancel request behind the link's own fixed waits.
constexpr int kWorkerShutdownMs = 8000;

std::vector<std::string> programArguments() {
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    openMissingStandardStreams();
    // --help and --version are answered on the terminal before anything of the window starts,
    // so that they work without a display.
    const auto early = parseWindowCommandLine({argv + 1, argv + argc}, VANTREL_VERSION);
    if (early.terminalAnswer) {
        std::cout << *early.terminalAnswer << std::flush;
        return 0;
    }
    if (!early.error.empty()) {
        std::cerr << early.error << std::endl;
        return 2;
    }
    if (const std::string problem = windowCommandLineProblem(early, isInternalMode());
        !problem.empty()) {
        std::cerr << problem << std::endl;
        return exitcode::kUsage;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QGuiApplication::setDesktopFileName("vantrel-update-gui");
    QApplication::setWindowIcon(QIcon::fromTheme("vantrel-update-gui"));
    WorkerClass = &workerOf<TVantrelCommThread>;

    int result = 0;
    {
        const WindowCommandLine line = parseWindowCommandLine(programArguments(), VANTREL_VERSION);
        MainWindowSetup setup;
        setup.args = line.args;
        setup.settingsFile = programSettingsFile();
        std::string traceError;
        setup.environment = tracedEnvironment(setup.environment, line.traceFile, traceError);
        if (!traceError.empty()) {
            std::cerr << traceError << std::endl;
            return exitcode::kOutput;  // as the command line does
        }
        if (line.station.station) {
            // The station instead of the main window; the program options apply to every row.
            StationWindowSetup stationSetup;
            stationSetup.programOptions = applyOptions(setup.args, setup.internalMode());
            stationSetup.options = line.station;
            stationSetup.environment = [plain = setup.environment](const std::string&) {
                return plain();
            };
            TfrmStation frmStation(std::move(stationSetup));
            SignalWatch signalWatch;
            QObject::connect(&signalWatch, &SignalWatch::endRequested, &frmStation,
                             &TfrmStation::endOnSignal);
            frmStation.show();
            result = QApplication::exec();
        } else {
            TfrmMain frmMain(std::move(setup));
            SignalWatch signalWatch;
            QObject::connect(&signalWatch, &SignalWatch::endRequested, &frmMain,
                             &TfrmMain::endOnSignal);
            frmMain.show();
            result = QApplication::exec();
        }
    }
    // The window is gone and its queue closed; a worker stopped by closing during a job still
    // has to let go of the serial port.
    TCommThread::waitForWorkers(kWorkerShutdownMs);
    return result;
}
