#pragma once
// The firmware overview: one row per firmware header the program can install, the loaded or
// inspected file first, in a report-style list view.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_win32/window_kit.hpp"
#include "ui/firmware_overview.hpp"

namespace vantrel::win32 {

class TfrmInfo {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    explicit TfrmInfo(HWND mainWindow);
    ~TfrmInfo();
    TfrmInfo(const TfrmInfo&) = delete;
    TfrmInfo& operator=(const TfrmInfo&) = delete;

    // Fills the rows, opens over the main window's top-left corner with its height, each column
    // as wide as the wider of its header and its widest cell plus 5, and shows it modally.
    int Execute(int ALeft, int ATop, int AHeight);
    std::function<void(HWND)> shown;

    HWND hwnd() const { return hwnd_; }
    HWND list() const { return ListView1; }
    // The cells of every row, as the list shows them.
    std::vector<std::vector<std::string>> rows() const;

  private:
    void fillRows(const std::vector<OverviewRow>& rows);
    int sizeColumns();
    void layout();

    HWND main_;
    HWND hwnd_ = nullptr;
    HWND ListView1 = nullptr;
    HWND Button1 = nullptr;
    HFONT font_ = nullptr;
    Scale scale_;
    bool done_ = true;
};

}  // namespace vantrel::win32
