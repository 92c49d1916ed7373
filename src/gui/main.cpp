// vantrel-update-gui: the desktop window of the Vantrel firmware update.
#include <QApplication>
#include <QIcon>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "link/comm_thread.hpp"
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
                         "and exit\n\n"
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
        TfrmMain frmMain(std::move(setup));
        frmMain.show();
        result = QApplication::exec();
    }
    // The window is gone and its queue closed; a worker stopped by closing during a job still
    // has to let go of the serial port.
    TCommThread::waitForWorkers(kWorkerShutdownMs);
    return result;
}
