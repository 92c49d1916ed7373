#pragma once
// The firmware overview: one row per firmware header the program can install, the loaded or
// inspected file first, in a report-style list view.
#include <windows.h>

#include <string>
#include <vector>

#include "gui_win32/window_kit.hpp"
#include "ui/firmware_overview.hpp"

namespace vantrel::win32 {

class TfrmInfo : public ModalBox {
  public:
    explicit TfrmInfo(HWND mainWindow);

    // Fills the rows, opens over the main window's top-left corner with its height, each column
    // as wide as the wider of its header and its widest cell plus 5, and shows it modally.
    int Execute(int ALeft, int ATop, int AHeight);
    // The loaded or inspected file the next Execute lists first; none: the built-in images only.
    void showFile(SharedFirmware file) { file_ = std::move(file); }

    HWND list() const { return ListView1; }
    // The cells of every row, as the list shows them.
    std::vector<std::vector<std::string>> rows() const;

  private:
    SharedFirmware file_;
    void fillRows(const std::vector<OverviewRow>& rows);
    // Sizes the columns; the client width they need.
    int sizeColumns();
    void layout() override;
    bool closes(int command) const override { return command == IDOK || command == IDCANCEL; }
    void rescaled() override;

    HWND ListView1 = nullptr;
    HWND Button1 = nullptr;
};

}  // namespace vantrel::win32
