#pragma once
// The program's button on the taskbar: a window of its own that the user never sees (no size),
// which owns the main window. Its text is what the taskbar shows (the percentage during a job),
// while the main window's caption keeps the program's name. It hands activation to the main
// window, minimizes and restores the program as a whole, and passes a close from the taskbar on
// to the main window, which asks as it always does.
#include <windows.h>

#include <string>

namespace vantrel::win32 {

class TApplicationWindow {
  public:
    explicit TApplicationWindow(const std::string& title);
    ~TApplicationWindow();
    TApplicationWindow(const TApplicationWindow&) = delete;
    TApplicationWindow& operator=(const TApplicationWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // The window that gets activation and a close from the taskbar.
    void setMainWindow(HWND main) { main_ = main; }
    void setTitle(const std::string& title);
    // The whole program to the taskbar (the main window's minimize button does this).
    void minimize();

    // Its messages (its window procedure calls this).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    HWND hwnd_ = nullptr;
    HWND main_ = nullptr;
};

}  // namespace vantrel::win32
