// vantrel-update-gui: the desktop window of the Vantrel firmware update.
#include <QApplication>
#include <QIcon>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "gui/station_window.hpp"
#include "link/comm_thread.hpp"
#include "link/port_trace.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/options.hpp"
#include "vantrel_version.hpp"

namespace {

// Long enough for a worker to notice the cancel request behind the link's own fixed waits.
constexpr int kWorkerShutdownMs = 8000;

// --help and --version are answered on the terminal before anything of the window starts, so
// that they work without a display.
std::optional<int> answerTerminalRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "vantrel-update-gui " << VANTREL_VERSION << std::endl;
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "Updates the firmware of a Vantrel logger through its serial bootloader, "
                         "in a window.\n"
                         "Usage: vantrel-update-gui [OPTION...]\n\n"
                         "Options:\n"
                         "  -h,--help                   Print this help message and exit\n"
                         "  --version                   Display program version information "
                         "and exit\n"
                         "  --trace FILE                Write every event on the serial port to "
                         "FILE\n"
                      << vantrel::kStationOptionsHelp << "\n"
                      << vantrel::kProgramOptionsHelp << std::endl;
            return 0;
        }
    }
    return std::nullopt;
}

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
    if (!trace->ok())
        std::cerr << "vantrel-update-gui: cannot write the trace file \"" << *(option + 1)
                  << "\"\n";
    args.erase(option, option + 2);
    return trace;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    if (const auto status = answerTerminalRequest(argc, argv)) return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(VANTREL_VERSION);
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
        StationOptions station;
        std::string error;
        if (!takeStationOptions(setup.args, station, error)) {
            std::cerr << "vantrel-update-gui: " << error << std::endl;
            return 2;
        }
        if (station.station) {
            // The station instead of the main window; the program options apply to every row.
            applyOptions(setup.args, setup.internalMode());
            StationWindowSetup stationSetup;
            stationSetup.options = std::move(station);
            stationSetup.environment = [plain = setup.environment](const std::string&) {
                return plain();
            };
            TfrmStation frmStation(std::move(stationSetup));
            frmStation.show();
            result = QApplication::exec();
        } else {
            TfrmMain frmMain(std::move(setup));
            frmMain.show();
            result = QApplication::exec();
        }
    }
    // The window is gone and its queue closed; a worker stopped by closing during a job still
    // has to let go of the serial port.
    TCommThread::waitForWorkers(kWorkerShutdownMs);
    return result;
}
