// Pictures of the Windows windows for the documentation, taken under Wine (scripts/screenshots.sh):
// the main window idle, during an update and after success, the message box, the report window
// below the main window, the firmware overview, and the station. The window updates the in-process
// simulated logger; each picture is the screen's content where the windows are, as a 24-bit BMP.
//
//   vantrel-gui-win32-screenshots.exe OUTPUT_FOLDER [DPI]
// <windows.h> comes before the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "firmware/catalogue.hpp"
#include "gui_win32/main_window.hpp"
#include "gui_win32/station_window.hpp"
#include "gui_win32/wide.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/simulated_port.hpp"

namespace vantrel::win32 {
namespace {

namespace fs = std::filesystem;

fs::path outputFolder;

void saveScreen(const ScreenRect& area, const std::string& name) {
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = area.width;
    info.bmiHeader.biHeight = area.height;  // bottom-up, as BMP files keep their rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, area.width, area.height, screen, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    const DWORD rowBytes = static_cast<DWORD>((area.width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(area.height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    std::ofstream out(outputFolder / (name + ".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageBytes);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

ScreenRect unionOf(const ScreenRect& a, const ScreenRect& b) {
    const int left = std::min(a.left, b.left);
    const int top = std::min(a.top, b.top);
    return {left, top, std::max(a.right(), b.right()) - left,
            std::max(a.bottom(), b.bottom()) - top};
}

void pumpFor(TfrmMain& window, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_QUIT) window.dispatchMessage(msg);
        }
        ::Sleep(10);
    }
}

// Holds the worker at one data line until released, so that a picture shows a job under way.
class Hold {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool reached_ = false;
    bool open_ = false;
};

// The station with loggers that passed, one that failed and one held in the middle of its update.
void stationShot() {
    std::map<std::string, std::shared_ptr<sim::SimulatedLogger>> loggers;
    for (const char* port : {"COM3", "COM4", "COM6"})
        loggers[port] = std::make_shared<sim::SimulatedLogger>(sim::LoggerConfig{});
    sim::LoggerConfig faulty;
    faulty.faults = {sim::parseFaultRule("bad-check:read-info:1:0")};
    loggers["COM5"] = std::make_shared<sim::SimulatedLogger>(faulty);
    auto hold = std::make_shared<Hold>();
    loggers["COM6"]->setObserver([hold](const sim::LoggerNote& note) {
        if (note.event && note.event->exchange == sim::Exchange::data &&
            note.event->occurrence == 200)
            hold->wait();
    });
    StationWindowSetup setup;
    setup.programOptions.fileMode = 0;  // the station as most users see it: no File button
    setup.ports = [] { return std::vector<std::string>{}; };
    setup.options.ports = {"COM3", "COM4", "COM5", "COM6"};
    setup.givenPortPresent = [](const std::string&) { return true; };
    setup.environment = [&loggers](const std::string& port) {
        return sim::inProcessEnvironment(loggers.at(port), std::make_shared<VirtualClock>());
    };
    setup.answer = [](const std::string&) { return true; };
    int finished = 0;
    setup.jobEnded = [&finished](const std::string&, int) { ++finished; };
    TfrmStation station(setup);
    station.show();
    const auto pump = [&station](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        MSG msg;
        while (std::chrono::steady_clock::now() < until) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message != WM_QUIT) station.dispatchMessage(msg);
            }
            ::Sleep(10);
        }
    };
    ::SendMessageW(station.item(idStationUpdateAll), BM_CLICK, 0, 0);
    while (finished < 3 || !hold->reached()) pump(50);
    // The failed row selected: its message shows below the list.
    ListView_SetItemState(station.item(idStationList), 2, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    pump(1200);
    saveScreen(frameOf(station.hwnd()), "win-station");
    hold->open();
    while (finished < 4) pump(50);
}

int run() {
    auto logger = std::make_shared<sim::SimulatedLogger>(sim::LoggerConfig{});
    auto clock = std::make_shared<VirtualClock>();
    auto hold = std::make_shared<Hold>();
    logger->setObserver([hold](const sim::LoggerNote& note) {
        if (note.event && note.event->exchange == sim::Exchange::data &&
            note.event->occurrence == 300) {
            hold->wait();
        }
    });

    std::string pending;  // the picture the next modal box is taken for
    TfrmMain* current = nullptr;
    MainWindowSetup setup;
    setup.args = {"f:+"};
    setup.internalMode = [] { return true; };
    setup.ports = [] { return std::vector<std::string>{"COM3", "COM7"}; };
    setup.portCheck = [](const std::string&) { return Status::success(); };  // the simulated logger
    setup.environment = [logger, clock] { return sim::inProcessEnvironment(logger, clock); };
    setup.answer = [](const std::string&) { return true; };
    setup.modalShown = [&](HWND box) {
        pumpFor(*current, 300);
        if (pending == "win-message-box") {
            saveScreen(unionOf(frameOf(current->hwnd()), frameOf(box)), pending);
        } else if (!pending.empty()) {
            saveScreen(frameOf(box), pending);
        }
        pending.clear();
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    bool ended = false;
    setup.jobEnded = [&ended](int) { ended = true; };

    TfrmMain window(setup);
    current = &window;
    window.show();
    ::SetWindowTextW(window.item(idPort), L"COM3");
    pumpFor(window, 700);
    saveScreen(frameOf(window.hwnd()), "win-main-idle");

    ::SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(idMenuFirmware, 0), 0);
    // The overview came and went inside that command.
    pending = "win-overview";
    ::SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(idMenuFirmware, 0), 0);

    ::SendMessageW(window.item(idUpdate), BM_CLICK, 0, 0);
    pumpFor(window, 1500);
    saveScreen(frameOf(window.hwnd()), "win-main-job");
    saveScreen(unionOf(frameOf(window.hwnd()), frameOf(window.frmProtocol().hwnd())), "win-report");
    pending = "win-message-box";
    hold->open();
    while (!ended) pumpFor(window, 50);
    pumpFor(window, 300);
    saveScreen(frameOf(window.hwnd()), "win-main-success");
    TCommThread::waitForWorkers(10000);
    stationShot();
    TCommThread::waitForWorkers(10000);
    return 0;
}

}  // namespace
}  // namespace vantrel::win32

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (count < 2) return 2;
    vantrel::win32::outputFolder = args[1];
    // A second argument lays the windows out at that DPI (144: 150 %), whatever the screen's.
    if (count > 2) vantrel::win32::forceDpi(static_cast<UINT>(std::wcstoul(args[2], nullptr, 10)));
    ::LocalFree(args);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    return vantrel::win32::run();
}
