#pragma once
// The message box of a job: one message over the lower part of the main window, until OK.
// Neither Esc nor a close button ends it.
#include <windows.h>

#include <functional>
#include <string>

#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

class TfrmMessage {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    explicit TfrmMessage(HWND mainWindow);
    ~TfrmMessage();
    TfrmMessage(const TfrmMessage&) = delete;
    TfrmMessage& operator=(const TfrmMessage&) = delete;

    // Shows sMsg modally over the rectangle x, y, w, h (the main window's frame): 10 inside its
    // left, right and bottom edges, as high as designed. Returns when OK is pressed.
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);
    // Called with the box once it is up (tests press OK from there).
    std::function<void(HWND)> shown;

    HWND hwnd() const { return hwnd_; }
    HWND memo() const { return Memo1; }
    HWND okButton() const { return Button1; }

  private:
    void layout();

    HWND main_;
    HWND hwnd_ = nullptr;
    HWND Memo1 = nullptr;
    HWND Button1 = nullptr;
    HFONT font_ = nullptr;
    Scale scale_;
    bool done_ = true;
};

}  // namespace vantrel::win32
