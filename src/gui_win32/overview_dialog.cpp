#include "gui_win32/overview_dialog.hpp"

#include <commctrl.h>

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelOverview";
constexpr int kPanelHeight = 37;
constexpr RECT kButton{13, 7, 13 + 98, 7 + 24};  // in the panel
constexpr int kFontPixels = 11;
constexpr int kHeaderPadding = 12;  // the header's text margins and divider
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
const wchar_t* const kColumns[] = {L"Firmware", L"Version", L"Platform", L"Print", L"Date", L"BL"};

std::vector<std::string> cells(const OverviewRow& row) {
    return {row.firmware, row.version, row.platform, row.print, row.date, row.bl};
}

}  // namespace

TfrmInfo::TfrmInfo(HWND mainWindow) : main_(mainWindow), scale_(scaleOf(mainWindow)) {
    registerClass(kClass, &windowProc<TfrmInfo>);
    hwnd_ = ::CreateWindowExW(kExStyle, kClass, widen(caption::kOverview).c_str(), kStyle, 0, 0,
                              318, 209, main_, nullptr, ::GetModuleHandleW(nullptr), this);
    font_ = makeFont(L"Tahoma", kFontPixels, scale_);
    ListView1 =
        ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                              LVS_NOSORTHEADER | LVS_SHOWSELALWAYS,
                          0, 0, 10, 10, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(ListView1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    ListView_SetExtendedListViewStyle(ListView1, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 6; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(kColumns[i]);
        column.cx = 50;
        ListView_InsertColumn(ListView1, i, &column);
    }
    Button1 = makeControl(hwnd_, IDOK, L"BUTTON", widen(caption::kOk).c_str(),
                          WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, scale_, font_);
}

TfrmInfo::~TfrmInfo() {
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
}

int TfrmInfo::Execute(int ALeft, int ATop, int AHeight) {
    fillRows(firmwareOverview());
    const int clientWidth = sizeColumns();
    const SIZE frame = frameSize(kStyle, kExStyle, false, clientWidth, 100, scale_);
    setFrame(hwnd_, {ALeft, ATop, frame.cx, AHeight});
    layout();
    done_ = false;
    runModal(hwnd_, main_, done_, [this](HWND box) {
        ::SetFocus(Button1);
        if (shown) shown(box);
    });
    return IDOK;
}

void TfrmInfo::fillRows(const std::vector<OverviewRow>& rows) {
    ListView_DeleteAllItems(ListView1);
    int index = 0;
    for (const auto& row : rows) {
        const auto texts = cells(row);
        for (int column = 0; column < 6; ++column) {
            const std::wstring text = widen(texts[static_cast<size_t>(column)]);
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
    for (int column = 0; column < 6; ++column) {
        const int headerFit =
            ListView_GetStringWidth(ListView1, kColumns[column]) + scale_(kHeaderPadding);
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
        for (int column = 0; column < 6; ++column) {
            wchar_t buffer[256] = {};
            ListView_GetItemText(ListView1, row, column, buffer, 256);
            texts.push_back(narrow(buffer));
        }
        out.push_back(std::move(texts));
    }
    return out;
}

void TfrmInfo::layout() {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    const int panelTop = client.bottom - scale_(kPanelHeight);
    ::MoveWindow(ListView1, 0, 0, client.right, panelTop, TRUE);
    ::MoveWindow(Button1, scale_(kButton.left), panelTop + scale_(kButton.top),
                 scale_(kButton.right - kButton.left), scale_(kButton.bottom - kButton.top), TRUE);
}

LRESULT TfrmInfo::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) done_ = true;
            return 0;
        case WM_CLOSE:
            done_ = true;
            return 0;
        case WM_SIZE:
            layout();
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace vantrel::win32
