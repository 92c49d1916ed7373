#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

namespace {

bool waitCursor = false;  // window thread only

}  // namespace

Scale scaleOf(HWND window) {
    const UINT dpi = window ? ::GetDpiForWindow(window) : 0;
    return Scale(dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
}

HFONT makeFont(const wchar_t* face, int pixels, const Scale& scale) {
    return ::CreateFontW(-scale(pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, face);
}

HWND makeControl(HWND parent, int id, const wchar_t* className, const wchar_t* text, DWORD style,
                 const RECT& designed, const Scale& scale, HFONT font) {
    HWND control = ::CreateWindowExW(
        0, className, text, WS_CHILD | style, scale(designed.left), scale(designed.top),
        scale(designed.right - designed.left), scale(designed.bottom - designed.top), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void placeControl(HWND control, const RECT& designed, const Scale& scale) {
    ::SetWindowPos(control, nullptr, scale(designed.left), scale(designed.top),
                   scale(designed.right - designed.left), scale(designed.bottom - designed.top),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

ScreenRect frameOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void setFrame(HWND window, const ScreenRect& frame) {
    if (frameOf(window) == frame) return;
    ::SetWindowPos(window, nullptr, frame.left, frame.top, frame.width, frame.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

ScreenRect workAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& r = info.rcWork;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

SIZE frameSize(DWORD style, DWORD exStyle, bool menu, int width, int height, const Scale& scale) {
    RECT r{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&r, style, menu, exStyle, scale.dpi());
    return {r.right - r.left, r.bottom - r.top};
}

void registerClass(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    ::RegisterClassExW(&wc);
}

void dispatch(HWND dialogLike, MSG& msg) {
    if (dialogLike && ::IsDialogMessageW(dialogLike, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void runModal(HWND box, HWND owner, const bool& done, const std::function<void(HWND)>& shown) {
    ::EnableWindow(owner, FALSE);
    ::ShowWindow(box, SW_SHOW);
    ::UpdateWindow(box);
    if (shown) shown(box);
    MSG msg;
    while (!done) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        dispatch(box, msg);
    }
    ::EnableWindow(owner, TRUE);
    ::ShowWindow(box, SW_HIDE);
    ::SetActiveWindow(owner);
}

void setWaitCursor(bool on) {
    waitCursor = on;
    POINT p;
    ::GetCursorPos(&p);
    ::SetCursorPos(p.x, p.y);  // makes the window under the cursor ask for it again
}

bool waitCursorShown(UINT message, LPARAM lParam) {
    if (message != WM_SETCURSOR || !waitCursor || LOWORD(lParam) != HTCLIENT) return false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

}  // namespace vantrel::win32
