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
#include "link/standard_streams.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "ui/texts.hpp"
#include "ui/window_command_line.hpp"
#include "vantrel_version.hpp"

namespace {

// Long enough for a worker to notice the cancel request behind the link's own fixed waits.
constexpr int kWorkerShutdownMs = 8000;

// Text on the standard output, or on the console of whoever started the program: the answer to
// --help and --version before any window exists, and what is wrong with --trace.
void writeToConsole(const std::string& text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((!out || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE) {
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// A command line the window does not start with: its message, and its code as the exit status.
int refuse(const vantrel::Status& status) {
    writeToConsole(status.message() + "\n");
    return status.code();
}

// The program's arguments after its name, in the system's ANSI code page as the options expect.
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
    openMissingStandardStreams();
    const Result<WindowCommandLine> parsed =
        parseWindowCommandLine(programArguments(), VANTREL_VERSION);
    if (!parsed.ok()) return refuse(parsed.status());
    const WindowCommandLine& line = *parsed;
    if (line.terminalAnswer) {
        writeToConsole(*line.terminalAnswer);
        return 0;
    }
    if (const Status problem = windowCommandLineProblem(line, isInternalMode()); !problem.ok())
        return refuse(problem);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);

    int result = 0;
    const Result<EnvironmentMaker> traced =
        tracedEnvironment([] { return WorkerEnvironment{}; }, line.traceFile);
    if (!traced.ok()) return refuse(traced.status());  // as the command line does
    const EnvironmentMaker& environment = *traced;
    if (line.station.station) {
        // The station instead of the main window; the program options apply to every row.
        win32::StationWindowSetup setup;
        setup.programOptions = applyOptions(line.args, isInternalMode());
        setup.programOptions.signature = line.signature;
        setup.options = line.station;
        setup.environment = [environment](const std::string&) { return environment(); };
        win32::TfrmStation frmStation(std::move(setup));
        frmStation.show(showCommand);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) frmStation.dispatchMessage(msg);
        result = static_cast<int>(msg.wParam);
    } else {
        win32::MainWindowSetup setup;
        setup.args = line.args;
        setup.signature = line.signature;
        setup.settingsKey = win32::kProgramSettingsKey;
        setup.environment = environment;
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
