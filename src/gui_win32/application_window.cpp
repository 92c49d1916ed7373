#include "gui_win32/application_window.hpp"

#include "gui_win32/wide.hpp"
#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelApplication";
// A caption, a system menu and a minimize box: what the taskbar button offers for it.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

TApplicationWindow::TApplicationWindow(const std::string& title) {
    registerClass(kClass, &windowProc<TApplicationWindow>);
    hwnd_ = ::CreateWindowExW(0, kClass, widen(title).c_str(), kStyle, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    // Shown (a hidden window has no taskbar button) but of no size, and never active itself.
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

TApplicationWindow::~TApplicationWindow() {
    HWND window = hwnd_;
    hwnd_ = nullptr;  // its last messages answer the defaults
    if (::IsWindow(window)) ::DestroyWindow(window);
}

void TApplicationWindow::setTitle(const std::string& title) {
    ::SetWindowTextW(hwnd_, widen(title).c_str());
}

void TApplicationWindow::minimize() {
    // Minimizing the owner hides every window it owns; restoring shows them again.
    ::ShowWindow(hwnd_, SW_MINIMIZE);
}

LRESULT TApplicationWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE:
            // A click on the taskbar button activates this window: the main window (or the box
            // open over it) gets the keyboard instead.
            if (LOWORD(wParam) != WA_INACTIVE && !::IsIconic(hwnd_)) {
                const HWND popup = ::GetLastActivePopup(hwnd_);
                if (popup && popup != hwnd_ && ::IsWindowEnabled(popup)) {
                    ::SetActiveWindow(popup);
                    return 0;
                }
            }
            break;
        case WM_CLOSE:
            if (main_) ::PostMessageW(main_, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace vantrel::win32
