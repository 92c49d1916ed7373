#pragma once
// A station row's report: a frame window of its own beside the station, owned by it (so it stays
// above the station), holding the row's report lines in a read-only text box that follows the
// newest line. It belongs to one row by the row's id, whatever other rows do.
#include <windows.h>

#include <string>
#include <vector>

#include "ui/station.hpp"

namespace vantrel::win32 {

class StationReport {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Made hidden; placed beside `station` when first shown. `font` stays the caller's.
    StationReport(HWND station, HFONT font);
    ~StationReport();
    StationReport(const StationReport&) = delete;
    StationReport& operator=(const StationReport&) = delete;

    // Shows `row`'s report from now on and brings the window up without taking the keyboard.
    void show(const StationRow& row);
    // Draws `row` again if it is the row shown and the window is up.
    void rowChanged(const StationRow& row);
    RowId row() const { return row_; }
    HWND hwnd() const { return hwnd_; }
    HWND text() const { return text_; }

  private:
    void draw(const StationRow& row);
    void place();

    HWND station_;
    HWND hwnd_ = nullptr;
    HWND text_ = nullptr;
    RowId row_ = 0;
    bool placed_ = false;  // once placed, the window stays where the user puts it
    std::wstring shown_;   // the text in the box, drawn again only when it changes
};

}  // namespace vantrel::win32
