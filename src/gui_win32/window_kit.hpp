#pragma once
// What every window of the program shares: its DPI scale, its font, the controls it places at
// designed positions, its place on the screen, the modal loop of the boxes, and the wait cursor.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/docking.hpp"

namespace vantrel::win32 {

// Designed pixels at 96 DPI, scaled for the monitor a window is on.
class Scale {
  public:
    explicit Scale(UINT dpi = USER_DEFAULT_SCREEN_DPI) : dpi_(dpi) {}
    int operator()(int designed) const { return ::MulDiv(designed, static_cast<int>(dpi_), 96); }
    UINT dpi() const { return dpi_; }

  private:
    UINT dpi_;
};

Scale scaleOf(HWND window);

// A font of `pixels` designed height at the scale; owned by the caller (DeleteObject).
HFONT makeFont(const wchar_t* face, int pixels, const Scale& scale);

// A child control with this id at the designed rectangle, in the window's font.
HWND makeControl(HWND parent, int id, const wchar_t* className, const wchar_t* text, DWORD style,
                 const RECT& designed, const Scale& scale, HFONT font);
void placeControl(HWND control, const RECT& designed, const Scale& scale);

ScreenRect frameOf(HWND window);
void setFrame(HWND window, const ScreenRect& frame);
// The screen's area for windows (without the task bar) on the monitor of `window`.
ScreenRect workAreaOf(HWND window);
// The frame that a window of this style needs around a client area of `width` × `height`.
SIZE frameSize(DWORD style, DWORD exStyle, bool menu, int width, int height, const Scale& scale);

void registerClass(const wchar_t* name, WNDPROC proc);

// A window's handler object, kept in its user data from WM_NCCREATE on.
template <class Owner>
Owner* ownerOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The window procedure of a class whose handler object (an Owner made with the window) answers
// its messages from WM_NCCREATE on; until the object knows its window, the defaults answer.
template <class Owner>
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ownerOf<Owner>(hwnd, message, lParam);
    if (!self || !self->hwnd()) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

// Runs the modal loop of `box` over the disabled `owner` until `done` is set. `shown` is
// called once the box is up (tests answer it from there). A WM_QUIT ends the loop and is
// posted again for the program's own loop.
void runModal(HWND box, HWND owner, const bool& done, const std::function<void(HWND)>& shown);

// One turn of a message loop: keyboard navigation of `dialogLike`, then the usual dispatch.
void dispatch(HWND dialogLike, MSG& msg);

// The hourglass over every window of the program while a job runs.
void setWaitCursor(bool on);
// Handles WM_SETCURSOR while the hourglass is on; true when handled.
bool waitCursorShown(UINT message, LPARAM lParam);

}  // namespace vantrel::win32
