/*
 * Shows the firmware overview as a modal list whose window is sized to fit its contents. Execute
 * turns the file kept by showFile into rows through firmwareOverview, fills the list, measures the
 * columns, sets the frame from their widths and then runs the modal loop. The list view itself
 * holds the rows: a change of scale measures them again without rebuilding them, and rows() reads
 * them back from the control.
 */
#include "gui_win32/overview_dialog.hpp"

#include <commctrl.h>

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"

namespace vantrel::win32 {

namespace {

namespace overview = layout::overview;

constexpr wchar_t kClass[] = L"VantrelOverview";
constexpr int kHeaderPadding = 12;  // the header's text margins and divider
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// The order here is the column order: fillRows indexes this list by column number, so it must
// match overview::kColumns and hold at least kColumnCount entries.
std::vector<std::string> cells(const OverviewRow& row) {
    return {row.firmware, row.version, row.platform, row.print, row.date, row.bl};
}

}  // namespace

TfrmInfo::TfrmInfo(HWND mainWindow)
    : ModalBox(mainWindow, kClass, caption::kOverview, kStyle, overview::kFont) {
    ListView1 = addControl(
        0, WC_LISTVIEWW, L"",
        WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS,
        WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(ListView1, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < overview::kColumnCount; ++i) {
        const std::wstring title = widen(overview::kColumns[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(title.c_str());
        // Only a starting width; sizeColumns replaces it before Execute shows the box.
        column.cx = 50;
        ListView_InsertColumn(ListView1, i, &column);
    }
    Button1 = addControl(IDOK, L"BUTTON", widen(caption::kOk),
                         WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
}

// Rows go in before sizeColumns, because the widths are measured from the cells, and the scale is
// brought up to date before either. The result is IDOK even when IDCANCEL closed the box.
int TfrmInfo::Execute(int ALeft, int ATop, int AHeight) {
    followMainWindowScale();
    fillRows(firmwareOverview(file_));
    const SIZE frame = frameFor(sizeColumns(), 0);
    setFrame(hwnd_, {ALeft, ATop, frame.cx, AHeight});
    layout();
    runModal(Button1);
    return IDOK;
}

void TfrmInfo::rescaled() {
    // The same rows in the new font: the columns and the width follow.
    const ScreenRect now = frameOf(hwnd_);
    const SIZE frame = frameFor(sizeColumns(), 0);
    setFrame(hwnd_, {now.left, now.top, frame.cx, now.height});
}

// Replaces all rows, so repeated calls don't accumulate them.
void TfrmInfo::fillRows(const std::vector<OverviewRow>& rows) {
    ListView_DeleteAllItems(ListView1);
    int index = 0;
    for (const auto& row : rows) {
        const auto texts = cells(row);
        for (int column = 0; column < overview::kColumnCount; ++column) {
            const std::wstring text = widen(texts[static_cast<size_t>(column)]);
            // Column 0 creates the list item; the later columns are subitems and can only be set
            // once it exists.
            if (column == 0) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = index;
                item.pszText = const_cast<wchar_t*>(text.c_str());
                ListView_InsertItem(ListView1, &item);
            } else {
                ListView_SetItemText(ListView1, index, column, const_cast<wchar_t*>(text.c_str()));
            }
        }
        ++index;
    }
}

int TfrmInfo::sizeColumns() {
    std::vector<int> widths;
    for (int column = 0; column < overview::kColumnCount; ++column) {
        const int headerFit =
            ListView_GetStringWidth(ListView1, widen(overview::kColumns[column]).c_str()) +
            scale_(kHeaderPadding);
        // Autosizing applies the content width to the column itself, so it is read back from there
        // and then overwritten with the final width.
        ListView_SetColumnWidth(ListView1, column, LVSCW_AUTOSIZE);
        const int contentFit = ListView_GetColumnWidth(ListView1, column);
        widths.push_back(overviewColumnWidth(headerFit, contentFit));
        ListView_SetColumnWidth(ListView1, column, widths.back());
    }
    return overviewClientWidth(widths);
}

std::vector<std::vector<std::string>> TfrmInfo::rows() const {
    std::vector<std::vector<std::string>> out;
    const int count = ListView_GetItemCount(ListView1);
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> texts;
        for (int column = 0; column < overview::kColumnCount; ++column) {
            // A cell is read back up to 255 characters plus the terminator; a text of 300 would
            // return its first 255.
            wchar_t buffer[256] = {};
            ListView_GetItemText(ListView1, row, column, buffer, 256);
            texts.push_back(narrow(buffer));
        }
        out.push_back(std::move(texts));
    }
    return out;
}

void TfrmInfo::layout() {
    if (!ListView1 || !Button1) return;
    RECT client;
    ::GetClientRect(hwnd_, &client);
    // The button panel keeps its scaled height at the bottom, and the list takes everything above
    // it.
    const int panelTop = client.bottom - scale_(overview::kPanelHeight);
    ::MoveWindow(ListView1, 0, 0, client.right, panelTop, TRUE);
    placeInPanel(Button1, overview::kButton, panelTop, scale_);
}

}  // namespace vantrel::win32
