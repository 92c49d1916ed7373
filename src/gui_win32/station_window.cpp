#include "gui_win32/station_window.hpp"

#include <commctrl.h>

#include <algorithm>

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/port_list.hpp"
#include "ui/texts.hpp"
#include "ui/window_layout.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelStation";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr UINT kNotificationsArrived = WM_APP + 1;
// A window that is no dialog gets IDOK for Enter, whichever button has the focus.
bool isPushButton(HWND control) {
    wchar_t cls[16] = {};
    ::GetClassNameW(control, cls, static_cast<int>(std::size(cls)));
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return ::lstrcmpiW(cls, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

constexpr UINT_PTR kTimesTimer = 1;
constexpr int kTimesIntervalMs = 1000;
// Given ports are not in the serial port map's USB list: their presence is looked at this often
// (the map itself too, which a driver changes without a device-change message).
constexpr UINT_PTR kPresenceTimer = 2;
constexpr int kPresenceIntervalMs = 1000;
constexpr int kPumpBatch = 16;  // notifications per row and turn of the message loop

// Designed sizes in pixels at 96 DPI.
constexpr int kClientWidth = 1040;
constexpr int kClientHeight = 380;
constexpr int kFontPixels = 13;
constexpr int kMargin = 8;
constexpr int kLineHeight = 25;
constexpr int kButtonWidth = 90;
constexpr int kAutoWidth = 290;
constexpr int kOnlyOutdatedWidth = 190;
constexpr int kCountersWidth = 260;
constexpr int kLogLabelWidth = 30;
constexpr int kMessageHeight = 40;
constexpr int kColumnWidths[] = {190, 80, 100, 150, 110, 130};

COLORREF colourRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

TfrmStation::TfrmStation(StationWindowSetup setup, HWND owner)
    : setup_(std::move(setup)), ownsLoop_(owner == nullptr) {
    registerClass(kClass, &windowProc<TfrmStation>);
    hwnd_ = ::CreateWindowExW(0, kClass, widen(caption::kStationTitle).c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, owner, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    scale_ = scaleOf(hwnd_);
    createControls();
    const SIZE frame =
        frameSize(kStyle, 0, false, scale_(kClientWidth), scale_(kClientHeight), scale_);
    const ScreenRect area = workAreaOf(hwnd_);
    setFrame(hwnd_, {area.left + (area.width - frame.cx) / 2,
                     area.top + (area.height - frame.cy) / 2, frame.cx, frame.cy});
    layout();

    StationSetup stationSetup = StationSetup::from(setup_.options, setup_.programOptions,
                                                   setup_.environment, setup_.settleMs);
    stationSetup.firmware = setup_.firmware;
    HWND target = hwnd_;
    // On a worker's thread, under its queue's lock: only post.
    stationSetup.wakeup = [target] { ::PostMessageW(target, kNotificationsArrived, 0, 0); };
    station_ = std::make_unique<Station>(*this, std::move(stationSetup));
    ::SendMessageW(item(idStationAuto), BM_SETCHECK,
                   station_->autoUpdate() ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(item(idStationOnlyOutdated), BM_SETCHECK,
                   station_->onlyOutdated() ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SetWindowTextW(item(idStationLog), widen(station_->logPath()).c_str());
    station_->open(setup_.ports());
    ::SetTimer(hwnd_, kPresenceTimer, kPresenceIntervalMs, nullptr);
}

// The station first: its jobs are told to stop and its queues closed while the window exists.
TfrmStation::~TfrmStation() {
    station_.reset();
    if (::IsWindow(report_)) ::DestroyWindow(report_);
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
}

void TfrmStation::createControls() {
    font_ = makeFont(layout::Font{"Tahoma", kFontPixels}, scale_);
    const layout::Box none{};
    const auto add = [this, &none](int id, const wchar_t* cls, const std::string& text,
                                   DWORD style) {
        return makeControl(hwnd_, id, cls, widen(text).c_str(), WS_VISIBLE | style, none, scale_,
                           font_);
    };
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    add(idStationUpdateAll, L"BUTTON", layout::station::kUpdateAll.withKey, button | WS_GROUP);
    add(idStationCancelAll, L"BUTTON", layout::station::kCancelAll.withKey, button);
    // File mode: one firmware file for every row.
    makeControl(hwnd_, idStationFile, L"BUTTON", widen(layout::station::kFile.withKey).c_str(),
                (stationOffersFile(setup_.programOptions) ? WS_VISIBLE : 0) | button, none, scale_,
                font_);
    add(idStationAuto, L"BUTTON", layout::station::kAutoUpdate.withKey,
        WS_TABSTOP | BS_AUTOCHECKBOX);
    add(idStationOnlyOutdated, L"BUTTON", layout::station::kOnlyOutdated.withKey,
        WS_TABSTOP | BS_AUTOCHECKBOX);
    add(idStationCounters, L"STATIC", "", SS_RIGHT | SS_CENTERIMAGE);
    add(idStationLogLabel, L"STATIC", layout::station::kLog.withKey, SS_CENTERIMAGE);
    HWND log =
        add(idStationLog, L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL);
    ::SendMessageW(log, EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(widen(caption::kNoLog).c_str()));
    add(idStationChooseLog, L"BUTTON", layout::station::kChooseLog.withKey, button);
    add(idStationLogProblem, L"STATIC", "", SS_LEFT);
    HWND list = add(idStationList, WC_LISTVIEWW, "",
                    WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    ListView_SetExtendedListViewStyle(
        list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    int column = 0;
    for (const char* title : caption::kStationColumns) {
        std::wstring text = widen(title);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = text.data();
        c.cx = scale_(kColumnWidths[column]);
        c.iSubItem = column;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column++),
                       reinterpret_cast<LPARAM>(&c));
    }
    add(idStationUpdate, L"BUTTON", caption::kUpdate, button);
    add(idStationCancel, L"BUTTON", caption::kCancel, button);
    add(idStationReport, L"BUTTON", caption::kReport, button);
    add(idStationMessage, L"EDIT", "",
        WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER);
}

void TfrmStation::layout() {
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const auto px = [this](int designed) { return scale_(designed); };
    const int width = client.right;
    const int height = client.bottom;
    const int m = px(kMargin), line = px(kLineHeight), button = px(kButtonWidth);
    const auto place = [this](int id, int x, int y, int w, int h) {
        ::MoveWindow(item(id), x, y, std::max(w, 0), std::max(h, 0), TRUE);
    };
    int y = m;
    place(idStationUpdateAll, m, y, button, line);
    place(idStationCancelAll, m * 2 + button, y, button, line);
    place(idStationFile, m * 3 + button * 2, y, button, line);
    // Its own visibility, also before the window is shown.
    const bool file = (::GetWindowLongPtrW(item(idStationFile), GWL_STYLE) & WS_VISIBLE) != 0;
    const int autoLeft = file ? m * 5 + button * 3 : m * 4 + button * 2;
    place(idStationAuto, autoLeft, y, px(kAutoWidth), line);
    place(idStationOnlyOutdated, autoLeft + px(kAutoWidth) + m, y, px(kOnlyOutdatedWidth), line);
    place(idStationCounters, width - m - px(kCountersWidth), y, px(kCountersWidth), line);
    y += line + m;
    place(idStationLogLabel, m, y, px(kLogLabelWidth), line);
    place(idStationLog, m + px(kLogLabelWidth), y, width - 3 * m - px(kLogLabelWidth) - button,
          line);
    place(idStationChooseLog, width - m - button, y, button, line);
    y += line + m / 2;
    const bool problem = !station_ || !station_->logProblem().empty();
    place(idStationLogProblem, m, y, width - 2 * m, problem ? line : 0);
    if (problem) y += line;
    const int bottomTop = height - m - line;
    const int messageTop = bottomTop - m - px(kMessageHeight);
    place(idStationList, m, y, width - 2 * m, messageTop - m - y);
    place(idStationMessage, m, messageTop, width - 2 * m, px(kMessageHeight));
    place(idStationUpdate, m, bottomTop, button, line);
    place(idStationCancel, m * 2 + button, bottomTop, button, line);
    place(idStationReport, m * 3 + button * 2, bottomTop, button, line);
}

void TfrmStation::show(int showCommand) {
    ::ShowWindow(hwnd_, showCommand);
    ::UpdateWindow(hwnd_);
    ::SetFocus(item(idStationUpdateAll));
}

void TfrmStation::dispatchMessage(MSG& msg) {
    dispatch(hwnd_, msg);
}

std::string TfrmStation::cellText(int row, int column) const {
    wchar_t text[1024] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = text;
    it.cchTextMax = static_cast<int>(std::size(text));
    ::SendMessageW(item(idStationList), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&it));
    return narrow(text);
}

// --- StationView -----------------------------------------------------------------------------

void TfrmStation::rowsChanged() {
    HWND list = item(idStationList);
    const std::string selected = selectedRow() ? station_->row(*selectedRow()).port : "";
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < station_->size(); ++i) {
        std::wstring port = widen(station_->row(i).port);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = static_cast<int>(i);
        it.pszText = port.data();
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
        rowChanged(i);
    }
    const auto again = station_->find(selected);
    const int select = again ? static_cast<int>(*again) : (station_->size() > 0 ? 0 : -1);
    if (select >= 0) {
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    selectionChanged();
}

void TfrmStation::rowChanged(size_t index) {
    const StationRow& row = station_->row(index);
    const std::string cells[] = {row.port,
                                 row.loggerClass,
                                 versionColumn(row),
                                 format("%d %%", row.progress),
                                 station_->activityText(index),
                                 stateColumn(row)};
    HWND list = item(idStationList);
    for (int column = colClass; column <= colState; ++column) {
        if (cellText(static_cast<int>(index), column) == cells[column]) continue;
        std::wstring text = widen(cells[column]);
        LVITEMW it{};
        it.iSubItem = column;
        it.pszText = text.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&it));
    }
    if (selectedRow() == index) selectionChanged();
    if (::IsWindow(report_) && narrow(windowText(report_)).find(row.port) != std::string::npos)
        showReport();
}

void TfrmStation::countersChanged() {
    const StationCounters& c = station_->counters();
    ::SetWindowTextW(item(idStationCounters), widen(countersText(c)).c_str());
    ::EnableWindow(item(idStationCancelAll), c.running > 0);
    // The running workers read the loaded file: it is not replaced under them.
    ::EnableWindow(item(idStationFile), c.running == 0);
    if (c.running > 0) {
        ::SetTimer(hwnd_, kTimesTimer, kTimesIntervalMs, nullptr);
    } else {
        ::KillTimer(hwnd_, kTimesTimer);
    }
    selectionChanged();
}

void TfrmStation::logProblemChanged(const std::string& problem) {
    ::SetWindowTextW(item(idStationLogProblem), widen(problem).c_str());
    layout();
}

bool TfrmStation::confirm(const std::string& question) {
    if (setup_.answer) return setup_.answer(question);
    return askYesNo(hwnd_, question);
}

void TfrmStation::closeNow() {
    // The last job has ended and been logged: close as if the user closed again (no question).
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TfrmStation::startTimer(int ms, std::function<void()> fire) {
    timers_.start(hwnd_, ms, std::move(fire));
}

void TfrmStation::jobFinished(size_t index, int code) {
    if (setup_.jobEnded) setup_.jobEnded(station_->row(index).port, code);
}

// --- events ----------------------------------------------------------------------------------

LRESULT TfrmStation::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->idFrom != static_cast<UINT_PTR>(idStationList)) break;
            if (header->code == NM_CUSTOMDRAW)
                return customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            if (header->code == LVN_ITEMCHANGED) selectionChanged();
            if (header->code == NM_DBLCLK) showReport();
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == item(idStationLogProblem)) {
                auto dc = reinterpret_cast<HDC>(wParam);
                ::SetTextColor(dc, colourRef(rowStateColour(RowState::failed)));
                ::SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case kNotificationsArrived:
            pumpNotifications();
            return 0;
        case WM_TIMER:
            if (wParam == kTimesTimer) {
                refreshTimes();
            } else if (wParam == kPresenceTimer) {
                if (station_) station_->portsPresent(setup_.ports());
            } else if (auto fire = timers_.take(hwnd_, wParam); fire && station_) {
                fire();
            }
            return 0;
        case WM_SIZE:
            layout();
            return 0;
        case WM_DEVICECHANGE:
            if (station_ &&
                isPortChange(static_cast<uintptr_t>(wParam), reinterpret_cast<const void*>(lParam)))
                station_->portsPresent(setup_.ports());
            return TRUE;
        case WM_CLOSE:
            if (station_ && station_->closeRequested()) {
                if (ownsLoop_) {
                    closing_ = true;
                    ::DestroyWindow(hwnd_);
                } else {
                    ::ShowWindow(hwnd_, SW_HIDE);
                    if (closeOwner_) ::PostMessageW(::GetWindow(hwnd_, GW_OWNER), WM_CLOSE, 0, 0);
                    closeOwner_ = false;
                }
            }
            return 0;
        case WM_DESTROY:
            if (closing_) ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TfrmStation::command(int id) {
    const auto selected = selectedRow();
    switch (id) {
        case idStationUpdateAll:
            station_->updateAllClicked();
            return;
        case idStationCancelAll:
            station_->cancelAllClicked();
            return;
        case idStationAuto:
            station_->setAutoUpdate(::SendMessageW(item(idStationAuto), BM_GETCHECK, 0, 0) ==
                                    BST_CHECKED);
            return;
        case idStationOnlyOutdated:
            station_->setOnlyOutdated(
                ::SendMessageW(item(idStationOnlyOutdated), BM_GETCHECK, 0, 0) == BST_CHECKED);
            return;
        case idStationChooseLog:
            chooseLog();
            return;
        case idStationFile:
            btnFileClick();
            return;
        case idStationUpdate:
            if (selected) station_->updateClicked(*selected);
            return;
        case idStationCancel:
            if (selected) station_->cancelClicked(*selected);
            return;
        case idStationReport:
            showReport();
            return;
        case IDOK:  // Enter, through the keyboard navigation: the focused button acts
            if (HWND focus = ::GetFocus();
                focus && ::GetParent(focus) == hwnd_ && isPushButton(focus))
                command(::GetDlgCtrlID(focus));
            return;
        default:
            return;
    }
}

void TfrmStation::pumpNotifications() {
    // A question's own message loop may come back here; the outer turn carries on afterwards.
    if (!station_ || pumping_) return;
    pumping_ = true;
    const bool more = station_->pump(kPumpBatch);
    pumping_ = false;
    if (more) ::PostMessageW(hwnd_, kNotificationsArrived, 0, 0);
}

void TfrmStation::refreshTimes() {
    for (size_t i = 0; i < station_->size(); ++i) {
        if (station_->row(i).inRun) rowChanged(i);
    }
}

std::optional<size_t> TfrmStation::selectedRow() const {
    const auto index = static_cast<int>(::SendMessageW(item(idStationList), LVM_GETNEXTITEM,
                                                       static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (index < 0 || !station_ || static_cast<size_t>(index) >= station_->size()) return {};
    return static_cast<size_t>(index);
}

// The row buttons act on the selected row; its final message shows below the list.
void TfrmStation::selectionChanged() {
    const auto selected = selectedRow();
    const StationRow* row = selected ? &station_->row(*selected) : nullptr;
    ::EnableWindow(item(idStationUpdate), row && !row->inRun && row->plugged);
    ::EnableWindow(item(idStationCancel), row && row->inRun);
    ::EnableWindow(item(idStationReport), row != nullptr);
    const std::wstring message = row ? displayText(row->message) : L"";
    if (windowText(item(idStationMessage)) != message)
        ::SetWindowTextW(item(idStationMessage), message.c_str());
}

LRESULT TfrmStation::customDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto index = static_cast<size_t>(draw.nmcd.dwItemSpec);
            if (!station_ || index >= station_->size()) return CDRF_DODEFAULT;
            const StationRow& row = station_->row(index);
            // The selection is shown by the background alone, so the state keeps its colour.
            if (draw.nmcd.uItemState & CDIS_SELECTED) {
                draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
                draw.clrTextBk = ::GetSysColor(COLOR_BTNFACE);
            } else {
                draw.clrTextBk = ::GetSysColor(COLOR_WINDOW);
            }
            draw.clrText = draw.iSubItem == colState ? colourRef(rowStateColour(row.state))
                                                     : ::GetSysColor(COLOR_WINDOWTEXT);
            if (draw.iSubItem != colProgress) return CDRF_NEWFONT;
            // The progress as a bar with its number on it.
            RECT cell{};
            cell.top = colProgress;
            cell.left = LVIR_BOUNDS;
            ::SendMessageW(item(idStationList), LVM_GETSUBITEMRECT, index,
                           reinterpret_cast<LPARAM>(&cell));
            ::InflateRect(&cell, -scale_(3), -scale_(3));
            ::FillRect(draw.nmcd.hdc, &cell, ::GetSysColorBrush(COLOR_WINDOW));
            RECT done = cell;
            done.right = cell.left + (cell.right - cell.left) * row.progress / 100;
            HBRUSH fill = ::CreateSolidBrush(colourRef(rowStateColour(RowState::writing)));
            ::FillRect(draw.nmcd.hdc, &done, fill);
            ::DeleteObject(fill);
            ::FrameRect(draw.nmcd.hdc, &cell, ::GetSysColorBrush(COLOR_GRAYTEXT));
            const std::wstring text = widen(format("%d %%", row.progress));
            ::SetBkMode(draw.nmcd.hdc, TRANSPARENT);
            ::SetTextColor(draw.nmcd.hdc, ::GetSysColor(COLOR_WINDOWTEXT));
            ::DrawTextW(draw.nmcd.hdc, text.c_str(), -1, &cell,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            return CDRF_SKIPDEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

void TfrmStation::showReport() {
    const auto selected = selectedRow();
    if (!selected) return;
    const StationRow& row = station_->row(*selected);
    std::string text;
    for (const auto& line : row.report) text += line + "\r\n";
    const std::wstring title = widen(std::string(caption::kReport) + " \u2013 " + row.port);
    if (!::IsWindow(report_)) {
        report_ = ::CreateWindowExW(
            0, L"EDIT", title.c_str(),
            WS_OVERLAPPEDWINDOW | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL,
            CW_USEDEFAULT, CW_USEDEFAULT, scale_(600), scale_(300), hwnd_, nullptr,
            ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(report_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    ::SetWindowTextW(report_, title.c_str());
    ::SendMessageW(report_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
    ::ShowWindow(report_, SW_SHOWNOACTIVATE);
}

void TfrmStation::btnFileClick() {
    const std::string path = setup_.pickFirmware ? setup_.pickFirmware() : askFileName(hwnd_, {});
    std::string error;
    if (path.empty() || station_->updateAllFromFile(path, error) || error.empty()) return;
    ::MessageBoxW(hwnd_, displayText(error).c_str(), widen(kProgramTitle).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

void TfrmStation::chooseLog() {
    const std::string path =
        setup_.pickLog ? setup_.pickLog() : askFileName(hwnd_, {.saveAs = true, .folder = {}});
    if (path.empty()) return;
    station_->setLogPath(path);
    ::SetWindowTextW(item(idStationLog), widen(path).c_str());
}

}  // namespace vantrel::win32
