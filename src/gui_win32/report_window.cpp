#include "gui_win32/report_window.hpp"

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelReport";
namespace report = layout::report;
// Sizeable with minimize and maximize, but without a system menu: no close button.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_THICKFRAME;
// Clicking it leaves the keyboard where it is.
constexpr DWORD kExStyle = WS_EX_NOACTIVATE;

}  // namespace

TfrmProtocol::TfrmProtocol(HWND mainWindow) : main_(mainWindow) {
    registerClass(kClass, &windowProc<TfrmProtocol>);
    width_ = frameOf(main_).width;
    hwnd_ = ::CreateWindowExW(kExStyle, kClass, widen(caption::kReport).c_str(), kStyle, 0, 0,
                              width_, 100, main_, nullptr, ::GetModuleHandleW(nullptr), this);
    const Scale scale = scaleOf(main_);
    font_ = makeFont(report::kFont, scale);
    Memo1 = makeReportText(hwnd_, font_);
    dock(true);
    Clear();
}

TfrmProtocol::~TfrmProtocol() {
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
}

void TfrmProtocol::rescale() {
    if (font_) ::DeleteObject(font_);
    font_ = makeFont(report::kFont, scaleOf(main_));
    ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    width_ = frameOf(main_).width;
    dock(true);
}

void TfrmProtocol::dock(bool resize) {
    const Scale scale = scaleOf(main_);
    const SIZE designed =
        frameSize(kStyle, kExStyle, false, 0, scale(report::kClientHeight), scale);
    const ScreenRect docked = dockedBelow(frameOf(main_), width_, designed.cy, workAreaOf(main_),
                                          scale(kMinReportHeight));
    if (resize) {
        setFrame(hwnd_, docked);
        return;
    }
    // Only the place follows the main window; the size stays the user's.
    const ScreenRect now = frameOf(hwnd_);
    setFrame(hwnd_, {docked.left, docked.top, now.width, now.height});
}

void TfrmProtocol::show(bool visible) {
    ::ShowWindow(hwnd_, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void TfrmProtocol::Add(const std::string& sLine) {
    lines_.push_back(sLine);
    const std::wstring text = (lines_.size() > 1 ? L"\r\n" : L"") + widen(sLine);
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(Memo1));
    ::SendMessageW(Memo1, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The newest line in view, at the left edge where every line starts.
    ::SendMessageW(Memo1, EM_SCROLLCARET, 0, 0);
    ::SendMessageW(Memo1, WM_HSCROLL, SB_LEFT, 0);
}

void TfrmProtocol::Clear() {
    lines_.clear();
    ::SetWindowTextW(Memo1, L"");
}

LRESULT TfrmProtocol::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (waitCursorShown(message, lParam)) return TRUE;
    switch (message) {
        case WM_SIZE:
            ::MoveWindow(Memo1, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_CLOSE:
            return 0;  // the main window decides when the report is seen
        default:
            return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace vantrel::win32
