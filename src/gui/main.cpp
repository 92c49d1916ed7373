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

// A command line the window does not start with: its message, and its code as the exit status.
int refuse(const vantrel::Status& status) {
    std::cerr << status.message() << std::endl;
    return status.code();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    openMissingStandardStreams();
    // The command line is read once, before anything of the window starts: --help and
    // --version work without a display, and the trusted keys are read once. Qt's own options
    // (-platform, -style, ...) stay among the arguments, where the program options ignore them.
    const Result<WindowCommandLine> parsed =
        parseWindowCommandLine({argv + 1, argv + argc}, VANTREL_VERSION);
    if (!parsed.ok()) return refuse(parsed.status());
    const WindowCommandLine& line = *parsed;
    if (line.terminalAnswer) {
        std::cout << *line.terminalAnswer << std::flush;
        return 0;
    }
    QApplication app(argc, argv);
    // What Qt took (-platform, -style, ...) is gone from argv now: the rest follows the command
    // line's rules.
    const Result<WindowCommandLine> rest =
        parseWindowCommandLine({argv + 1, argv + argc}, VANTREL_VERSION);
    if (!rest.ok()) return refuse(rest.status());
    if (const Status problem = windowCommandLineProblem(*rest, isInternalMode()); !problem.ok())
        return refuse(problem);
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QGuiApplication::setDesktopFileName("vantrel-update-gui");
    QApplication::setWindowIcon(QIcon::fromTheme("vantrel-update-gui"));

    int result = 0;
    {
        MainWindowSetup setup;
        setup.args = line.args;
        setup.signature = line.signature;
        setup.settingsFile = programSettingsFile();
        Result<EnvironmentMaker> traced = tracedEnvironment(setup.environment, line.traceFile);
        if (!traced.ok()) return refuse(traced.status());  // as the command line does
        setup.environment = std::move(traced).value();
        if (line.station.station) {
            // The station instead of the main window; the program options apply to every row.
            StationWindowSetup stationSetup;
            stationSetup.programOptions = applyOptions(setup.args, setup.internalMode());
            stationSetup.programOptions.signature = line.signature;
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
