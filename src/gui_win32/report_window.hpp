#pragma once
// The report window: every line of the last update, time-stamped, docked below the main
// window. No close button; it never takes the keyboard from the main window.
#include <windows.h>

#include <string>
#include <vector>

#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

class TfrmProtocol {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Made as wide as the main window, flush below it; hidden until shown.
    explicit TfrmProtocol(HWND mainWindow);
    ~TfrmProtocol();
    TfrmProtocol(const TfrmProtocol&) = delete;
    TfrmProtocol& operator=(const TfrmProtocol&) = delete;

    // Appends one finished line ("hh-nn-ss -> text") and keeps it in view.
    void Add(const std::string& sLine);
    void Clear();
    const std::vector<std::string>& lines() const { return lines_; }

    // Below the main window; nothing if it is there. `resize`: also its designed size, the height
    // cut to the screen's room there (else the user's size stays).
    void dock(bool resize = false);
    void show(bool visible);
    void rescale();
    HWND hwnd() const { return hwnd_; }
    HWND memo() const { return Memo1; }

  private:
    HWND main_;
    HWND hwnd_ = nullptr;
    HWND Memo1 = nullptr;
    HFONT font_ = nullptr;
    int width_ = 0;  // the frame's width, taken from the main window once
    std::vector<std::string> lines_;
};

}  // namespace vantrel::win32
