#include "gui_win32/station_report.hpp"

#include "gui_win32/wide.hpp"
#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelStationReport";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Designed sizes in pixels at 96 DPI, as the other toolkit's report of a row.
constexpr int kWidth = 600;
constexpr int kHeight = 300;
// In from the station's top-left corner: clear of its title bar at every scaling.
constexpr int kOffset = 40;

std::wstring textOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return widen(text);
}

}  // namespace

StationReport::StationReport(HWND station, HFONT font) : station_(station) {
    registerClass(kClass, &windowProc<StationReport>);
    hwnd_ = ::CreateWindowExW(0, kClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                              station_, nullptr, ::GetModuleHandleW(nullptr), this);
    text_ = makeReportText(hwnd_, font);
}

StationReport::~StationReport() {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

void StationReport::show(const StationRow& row) {
    row_ = row.id;
    draw(row);
    if (!placed_) place();
    // Asked for by a click or a key: the report comes to the front with the keyboard in its
    // text, where the arrow keys and Page Up/Down scroll it.
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetForegroundWindow(hwnd_);
    ::SetFocus(text_);
}

void StationReport::rowChanged(const StationRow& row) {
    if (row.id == row_ && ::IsWindowVisible(hwnd_)) draw(row);
}

void StationReport::draw(const StationRow& row) {
    const std::wstring caption = widen(reportCaption(row));
    if (windowText(hwnd_) != caption) ::SetWindowTextW(hwnd_, caption.c_str());
    const std::wstring text = textOf(row.report);
    if (text == shown_) return;
    shown_ = text;
    ::SetWindowTextW(text_, text.c_str());
    // The newest line in view, at the left edge where every line starts.
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(text_));
    ::SendMessageW(text_, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(text_, EM_SCROLLCARET, 0, 0);
    ::SendMessageW(text_, WM_HSCROLL, SB_LEFT, 0);
}

// Over the station, in from its corner below its title bar, inside the screen.
void StationReport::place() {
    const Scale scale = scaleOf(station_);
    setFrame(hwnd_, stationReportFrame(frameOf(station_), scale(kWidth), scale(kHeight),
                                       workAreaOf(station_), scale(kOffset)));
    placed_ = true;
}

LRESULT StationReport::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            ::MoveWindow(text_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_SETFOCUS:  // the window activated again: the keyboard back in its text
            ::SetFocus(text_);
            return 0;
        case WM_CLOSE:  // hidden, to be shown again by the next Report
            ::ShowWindow(hwnd_, SW_HIDE);
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace vantrel::win32
