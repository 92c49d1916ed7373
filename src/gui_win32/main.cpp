// vantrel-update-gui.exe: the desktop window of the Vantrel firmware update on Windows.
// <windows.h> comes before the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "gui_win32/main_window.hpp"
#include "gui_win32/station_window.hpp"
#include "gui_win32/wide.hpp"
#include "link/comm_thread.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/options.hpp"
#include "ui/texts.hpp"
#include "vantrel_version.hpp"

namespace {

// Long enough for a worker to notice the cancel request behind the link's own fixed waits.
constexpr int kWorkerShutdownMs = 8000;

// The program's arguments after its name, in the system's ANSI code page as the options expect.
// --help and --version are answered on the standard output (or the console of whoever started
// the program) before any window exists.
bool answerTerminalRequest(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        if (arg == "--version") {
            text = std::string("vantrel-update-gui ") + VANTREL_VERSION + "\n";
            break;
        }
        if (arg == "--help" || arg == "-h") {
            text = std::string(
                       "Updates the firmware of a Vantrel logger through its serial bootloader, "
                       "in a window.\n"
                       "Usage: vantrel-update-gui [OPTION...]\n\n"
                       "Options:\n"
                       "  -h,--help                   Print this help message and exit\n"
                       "  --version                   Display program version information and "
                       "exit\n") +
                   vantrel::kStationOptionsHelp + "\n" + vantrel::kProgramOptionsHelp + "\n";
            break;
        }
    }
    if (text.empty()) return false;
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((!out || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE) {
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    return true;
}

std::vector<std::string> programArguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* all = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) args.push_back(vantrel::win32::pathForReading(all[i]));
    ::LocalFree(all);
    return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    using namespace vantrel;
    std::vector<std::string> args = programArguments();
    if (answerTerminalRequest(args)) return 0;
    StationOptions station;
    std::string error;
    if (!takeStationOptions(args, station, error)) {
        ::MessageBoxW(nullptr, win32::widen(error).c_str(), win32::widen(kProgramTitle).c_str(),
                      MB_OK | MB_ICONERROR);
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    WorkerClass = &workerOf<TVantrelCommThread>;

    int result = 0;
    if (station.station) {
        // The station instead of the main window; the program options apply to every row.
        applyOptions(args, isInternalMode());
        win32::StationWindowSetup setup;
        setup.options = std::move(station);
        win32::TfrmStation frmStation(std::move(setup));
        frmStation.show(showCommand);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) frmStation.dispatchMessage(msg);
        result = static_cast<int>(msg.wParam);
    } else {
        win32::MainWindowSetup setup;
        setup.args = args;
        win32::TfrmMain frmMain(std::move(setup));
        frmMain.show(showCommand);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) frmMain.dispatchMessage(msg);
        result = static_cast<int>(msg.wParam);
    }
    // The window is gone and its queue closed; a worker stopped by closing during a job still
    // has to let go of the serial port.
    TCommThread::waitForWorkers(kWorkerShutdownMs);
    return result;
}
