/*
 * Runs the station, a window with one list row per port, where jobs run on several ports at once.
 * Clicks, timers and device changes enter through handle and go to the Station object, which
 * decides what they mean and answers through the view methods here; those read its rows and
 * controls back and draw them. Workers post a message, and pumpNotifications takes their news in
 * on the window's own thread. Drawing compares with what is on screen and writes differences, so
 * the view methods may be called often. Handlers can run before the Station is made and after it
 * is gone, so message handling tests station_ first.
 */
#include "gui_win32/station_window.hpp"

#include <commctrl.h>

#include <algorithm>

#include "gui_win32/station_report.hpp"
#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/port_list.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "ui/window_layout.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelStation";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// In the WM_APP range, so it cannot collide with the messages of the system or of the standard
// controls.
constexpr UINT kNotificationsArrived = WM_APP + 1;
// A window that is no dialog gets IDOK for Enter, whichever button has the focus.
bool isPushButton(HWND control) {
    wchar_t cls[16] = {};
    ::GetClassNameW(control, cls, static_cast<int>(std::size(cls)));
    // Check boxes have the class Button too, so the class name alone is not enough: the type bits
    // tell a BS_AUTOCHECKBOX from a push button.
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return ::lstrcmpiW(cls, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// WM_TIMER compares with the two fixed ids before it asks timers_, so a one-shot timer that had
// one of these ids would never fire.
constexpr UINT_PTR kTimesTimer = 1;
constexpr int kTimesIntervalMs = 1000;
// Given ports are not in the serial port map's USB list: their presence is looked at this often
// (the map itself too, which a driver changes without a device-change message).
constexpr UINT_PTR kPresenceTimer = 2;
constexpr int kPresenceIntervalMs = 1000;
constexpr int kPumpBatch = 16;  // notifications per row and turn of the message loop

// Designed sizes in pixels at 96 DPI.
constexpr int kClientWidth = 1040;
constexpr int kClientHeight = 443;  // with the check boxes' line and the port line
constexpr int kFontPixels = 13;
constexpr int kMargin = 8;
constexpr int kLineHeight = 25;
constexpr int kButtonWidth = 90;
constexpr int kCountersWidth = 260;
constexpr int kLogLabelWidth = 30;
constexpr int kPortLabelWidth = 36;
constexpr int kPortListWidth = 110;
constexpr int kMessageHeight = 40;
// One width for each title in caption::kStationColumns, in the same order. createList indexes this
// array by the title's position, so a title added there needs a width here.
constexpr int kColumnWidths[] = {190, 80, 100, 150, 110, 130};
constexpr DWORD kButtonStyle = WS_TABSTOP | BS_PUSHBUTTON;

// Turns 0xRRGGBB into the COLORREF that GDI expects, which has red in the lowest byte: 0xFF8000
// gives red 255, green 128, blue 0, which is 0x000080FF.
COLORREF colourRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

// Without an owner the window is the program's own and closing it ends the message loop; with one,
// closing hides it. handle reads ownsLoop_ for this at WM_CLOSE.
TfrmStation::TfrmStation(StationWindowSetup setup, HWND owner)
    : setup_(std::move(setup)), ownsLoop_(owner == nullptr) {
    registerClass(kClass, &windowProc<TfrmStation>);
    // The size is provisional. The scale can be read once the window exists, and the real frame is
    // set below from it. Messages reach handle from here on, while the controls and station_ are
    // still missing.
    hwnd_ = ::CreateWindowExW(0, kClass, widen(caption::kStationTitle).c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, owner, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    // Before createControls, which uses the scale for the font and the column widths.
    scale_ = scaleOf(hwnd_);
    createControls();
    const SIZE frame =
        frameSize(kStyle, 0, false, scale_(kClientWidth), scale_(kClientHeight), scale_);
    const ScreenRect area = workAreaOf(hwnd_);
    // Centred in the work area: with an area 1920 wide starting at 0 and a frame 1056 wide, the
    // left edge is at 432.
    setFrame(hwnd_, {area.left + (area.width - frame.cx) / 2,
                     area.top + (area.height - frame.cy) / 2, frame.cx, frame.cy});
    layout();

    StationSetup stationSetup = StationSetup::from(setup_.options, setup_.programOptions,
                                                   setup_.environment, setup_.settleMs);
    stationSetup.firmware = setup_.firmware;
    stationSetup.givenPortPresent = setup_.givenPortPresent;
    // The callback captures a copy of the handle and not this, so a worker's thread touches no
    // member of the window.
    HWND target = hwnd_;
    // On a worker's thread, under its queue's lock: only post.
    stationSetup.wakeup = [target] { ::PostMessageW(target, kNotificationsArrived, 0, 0); };
    station_ = std::make_unique<Station>(*this, std::move(stationSetup));
    ::SetWindowTextW(item(idStationLog), widen(station_->logPath()).c_str());
    // The ports go in by a call of its own after station_ is set: rowsChanged, rowChanged and
    // drawControls read station_ and would find it null while the Station is still being
    // constructed.
    station_->open(setup_.ports());
    ::SetTimer(hwnd_, kPresenceTimer, kPresenceIntervalMs, nullptr);
}

// The station first: its jobs are told to stop and its queues closed while the window exists.
TfrmStation::~TfrmStation() {
    station_.reset();
    // The report's window is owned by this one and its text uses font_, so it goes before both.
    report_.reset();
    // When the window owns the loop, WM_CLOSE has already destroyed it and the handle is no longer
    // valid.
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    // Last, since the controls draw with this font until their window is gone.
    if (font_) ::DeleteObject(font_);
}

// The font comes first because addControl hands it to every control. The log line comes before the
// list because createList ends with createPortLine, which places its controls behind the log
// line's button in the tab order.
void TfrmStation::createControls() {
    font_ = makeFont(layout::Font{"Tahoma", kFontPixels}, scale_);
    createActions();
    createLogLine();
    createList();
}

// Made with an empty box: layout gives each control its place and size, so a new control needs a
// line there as well.
HWND TfrmStation::addControl(int id, const wchar_t* className, const std::string& text,
                             DWORD style) {
    return makeControl(hwnd_, id, className, widen(text).c_str(), style, layout::Box{}, scale_,
                       font_);
}

// The buttons for every row, the two choices and the counters.
void TfrmStation::createActions() {
    addControl(idStationUpdateAll, L"BUTTON", layout::station::kUpdateAll.withKey,
               WS_VISIBLE | kButtonStyle | WS_GROUP);
    addControl(idStationCancelAll, L"BUTTON", layout::station::kCancelAll.withKey,
               WS_VISIBLE | kButtonStyle);
    // Shown in the file mode that offers it (drawControls).
    addControl(idStationFile, L"BUTTON", layout::station::kFile.withKey, kButtonStyle);
    // An automatic check box flips its own mark before it sends WM_COMMAND, so command can read
    // the new state straight from the control.
    addControl(idStationAuto, L"BUTTON", layout::station::kAutoUpdate.withKey,
               WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
    addControl(idStationOnlyOutdated, L"BUTTON", layout::station::kOnlyOutdated.withKey,
               WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
    addControl(idStationCounters, L"STATIC", "", WS_VISIBLE | SS_RIGHT | SS_CENTERIMAGE);
    // SS_NOPREFIX keeps an & in the text as a character, and a text too long for the rest of the
    // line ends in an ellipsis.
    addControl(idStationNextFirmware, L"STATIC", "",
               WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS);
}

// The log file's line, and its problem below it while it has one.
void TfrmStation::createLogLine() {
    addControl(idStationLogLabel, L"STATIC", layout::station::kLog.withKey,
               WS_VISIBLE | SS_CENTERIMAGE);
    HWND log = addControl(idStationLog, L"EDIT", "",
                          WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL);
    ::SendMessageW(log, EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(widen(caption::kNoLog).c_str()));
    addControl(idStationChooseLog, L"BUTTON", layout::station::kChooseLog.withKey,
               WS_VISIBLE | kButtonStyle);
    // The log's path is the user's: an & in it is a character, not a key's mark.
    addControl(idStationLogProblem, L"STATIC", "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
}

// The rows' list, the buttons that act on its selected row and that row's message.
void TfrmStation::createList() {
    // LVS_SINGLESEL lets selectedRow stop at the first selected item. LVS_SHOWSELALWAYS keeps the
    // selection visible while the keyboard is on one of the row buttons, which act on that row.
    HWND list = addControl(
        idStationList, WC_LISTVIEWW, "",
        WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    ListView_SetExtendedListViewStyle(
        list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    int column = 0;
    for (const char* title : caption::kStationColumns) {
        // A named, writable string: LVCOLUMNW takes a non-const pointer, and the text must live
        // until the message has returned.
        std::wstring text = widen(title);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = text.data();
        c.cx = scale_(kColumnWidths[column]);
        c.iSubItem = column;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column++),
                       reinterpret_cast<LPARAM>(&c));
    }
    addControl(idStationUpdate, L"BUTTON", caption::kUpdate, WS_VISIBLE | kButtonStyle);
    addControl(idStationCancel, L"BUTTON", caption::kCancel, WS_VISIBLE | kButtonStyle);
    addControl(idStationReport, L"BUTTON", caption::kReport, WS_VISIBLE | kButtonStyle);
    addControl(idStationMessage, L"EDIT", "",
               WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER);
    createPortLine();
}

// The caption's text is passed without its key mark, or the & would be measured too. With a check
// mark 15 wide, a margin of 8 and a text of 100 the result is 15 + 8 + 100 + 8 = 131.
int TfrmStation::checkBoxWidth(int id, const char* caption) const {
    const int box = ::GetSystemMetrics(SM_CXMENUCHECK) + scale_(kMargin);
    return box + textWidth(item(id), font_, widen(caption)) + scale_(kMargin);
}

// A port typed by the user, or a site's list of them, for rows of their own.
void TfrmStation::createPortLine() {
    const auto add = [this](int id, const wchar_t* cls, const std::string& text, DWORD style) {
        return addControl(id, cls, text, WS_VISIBLE | style);
    };
    add(idStationPortLabel, L"STATIC", layout::station::kAddPortLabel.withKey, SS_CENTERIMAGE);
    HWND port = add(idStationPort, L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
    ::SendMessageW(port, EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(widen(caption::kAddPortHint).c_str()));
    add(idStationAddPort, L"BUTTON", layout::station::kAddPort.withKey, WS_TABSTOP | BS_PUSHBUTTON);
    add(idStationPortList, L"BUTTON", layout::station::kPortList.withKey,
        WS_TABSTOP | BS_PUSHBUTTON);
    // Tab order: the port line after the log line, before the list.
    ::SetWindowPos(item(idStationPortLabel), item(idStationChooseLog), 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(port, item(idStationPortLabel), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(item(idStationAddPort), port, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(item(idStationPortList), item(idStationAddPort), 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE);
}

// Works down from the top with y and fixes the message and the row buttons to the bottom; the list
// takes what is left between them. Besides WM_SIZE, drawControls and logProblemChanged call it,
// since the File button or the problem line may have changed.
void TfrmStation::layout() {
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const auto px = [this](int designed) { return scale_(designed); };
    const int width = client.right;
    const int height = client.bottom;
    const int m = px(kMargin), line = px(kLineHeight), button = px(kButtonWidth);
    // In a very small window the remainders below go negative; they become 0, so the control
    // vanishes instead of getting a negative size.
    const auto place = [this](int id, int x, int y, int w, int h) {
        ::MoveWindow(item(id), x, y, std::max(w, 0), std::max(h, 0), TRUE);
    };
    int y = m;
    place(idStationUpdateAll, m, y, button, line);
    place(idStationCancelAll, m * 2 + button, y, button, line);
    place(idStationFile, m * 3 + button * 2, y, button, line);
    place(idStationCounters, width - m - px(kCountersWidth), y, px(kCountersWidth), line);
    // The check boxes on a line of their own, each as wide as its caption: at 150 % the
    // captions, the buttons and the counters do not share one line of the designed width.
    y += line + m / 2;
    const int autoWidth = checkBoxWidth(idStationAuto, layout::station::kAutoUpdate.text);
    place(idStationAuto, m, y, autoWidth, line);
    const int onlyWidth = checkBoxWidth(idStationOnlyOutdated, layout::station::kOnlyOutdated.text);
    place(idStationOnlyOutdated, 2 * m + autoWidth, y, onlyWidth, line);
    place(idStationNextFirmware, 3 * m + autoWidth + onlyWidth, y,
          width - 4 * m - autoWidth - onlyWidth, line);
    y += line + m;
    place(idStationLogLabel, m, y, px(kLogLabelWidth), line);
    // At 96 DPI and the designed width of 1040 the field starts at 38 and is 1040 - 24 - 30 - 90 =
    // 896 wide. It ends at 934, one margin before the button at 942.
    place(idStationLog, m + px(kLogLabelWidth), y, width - 3 * m - px(kLogLabelWidth) - button,
          line);
    place(idStationChooseLog, width - m - button, y, button, line);
    y += line + m / 2;
    // Until the station exists the line is kept free, as if there were a problem.
    const bool problem = !station_ || !station_->logProblem().empty();
    place(idStationLogProblem, m, y, width - 2 * m, problem ? line : 0);
    // Without a problem the control has height 0 and the port line moves up by one line height;
    // the half margin stays in both cases.
    y += (problem ? line : 0) + m / 2;
    place(idStationPortLabel, m, y, px(kPortLabelWidth), line);
    // Four margins, the label and two buttons come off the width: 1040 - 32 - 36 - 90 - 110 = 772
    // at 96 DPI. The field then runs from 44 to 816 and the Add button starts at 824.
    place(idStationPort, m + px(kPortLabelWidth), y,
          width - 4 * m - px(kPortLabelWidth) - button - px(kPortListWidth), line);
    place(idStationAddPort, width - 2 * m - button - px(kPortListWidth), y, button, line);
    place(idStationPortList, width - m - px(kPortListWidth), y, px(kPortListWidth), line);
    y += line + m / 2;
    const int bottomTop = height - m - line;
    const int messageTop = bottomTop - m - px(kMessageHeight);
    // At 96 DPI and the designed height of 443 the row buttons start at 410 and the message at
    // 362. With a problem line y is 157 here and the list is 362 - 8 - 157 = 197 high; without one
    // y is 132 and the list is 222 high.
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

// A key message carries the window that has the keyboard, which in the report is normally its text
// box, so both the report and its children are tested. WM_CLOSE makes the report hide itself; the
// object stays for the next Report.
void TfrmStation::dispatchMessage(MSG& msg) {
    // Esc in a row's report closes it (it hides, to come back with the next Report), as it
    // closes a dialog.
    if (report_ && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
        (msg.hwnd == report_->hwnd() || ::IsChild(report_->hwnd(), msg.hwnd))) {
        ::SendMessageW(report_->hwnd(), WM_CLOSE, 0, 0);
        return;
    }
    dispatch(hwnd_, msg);
}

// Reads the text back from the list control, which rowChanged uses as its record of what is drawn.
// The buffer holds 1023 characters and the end mark; a longer text comes back cut.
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
    // The list is emptied and filled again. The selected row's id is read first, because deleting
    // the items loses the selection and an index may mean another row afterwards.
    HWND list = item(idStationList);
    // The selection stays with its row, wherever the row is now.
    const RowId selected = selectedRow() ? station_->row(*selectedRow()).id : 0;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < station_->size(); ++i) {
        insertRow(i);
        // After insertRow, since setting the text of a column needs an existing item.
        rowChanged(i);
    }
    const auto again = station_->findRow(selected);
    // The row's new index if it is still there, else the first row, else -1 for an empty list. A
    // row that moved from 2 to 3 is selected at 3; if it was removed, row 0 is.
    const int select = again ? static_cast<int>(*again) : (station_->size() > 0 ? 0 : -1);
    if (select >= 0) {
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    // Called here as well as from LVN_ITEMCHANGED: an empty list selects nothing and may send no
    // notification, yet the row buttons and the message must be brought up to date.
    selectionChanged();
    drawControls();
}

// The list item of row `index`, with its port; rowChanged fills the other columns.
void TfrmStation::insertRow(size_t index) {
    std::wstring port = widen(shownText(station_->row(index).port));
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = static_cast<int>(index);
    it.pszText = port.data();
    ::SendMessageW(item(idStationList), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

void TfrmStation::rowChanged(size_t index) {
    const StationRow& row = station_->row(index);
    // The position in this array is the column's index in the list, so the order must match the
    // column constants and the titles.
    const std::string cells[] = {shownText(row.port),
                                 row.loggerClass,
                                 versionColumn(row),
                                 format("%d %%", row.progress),
                                 station_->activityText(index),
                                 stateColumn(row)};
    HWND list = item(idStationList);
    // Starts after the port, which insertRow has written and which stays with the row.
    for (int column = colClass; column <= colState; ++column) {
        // A cell that already shows its text is left alone. refreshTimes comes here every second
        // during a run, and rewriting every cell would repaint the whole row each time.
        if (cellText(static_cast<int>(index), column) == cells[column]) continue;
        std::wstring text = widen(cells[column]);
        LVITEMW it{};
        it.iSubItem = column;
        it.pszText = text.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&it));
    }
    // selectedRow is an optional: without a selection it equals no index, so nothing is drawn
    // then.
    if (selectedRow() == index) selectionChanged();
    // Passed on for every row; the report compares the row's id and ignores the others.
    if (report_) report_->rowChanged(row);
    drawControls();
}

void TfrmStation::drawControls() {
    const StationControls c = station_->controls();
    enable(idStationUpdateAll, c.updateAll);
    enable(idStationCancelAll, c.cancelAll);
    HWND file = item(idStationFile);
    // Its own visibility, also before the window is shown.
    if (((::GetWindowLongPtrW(file, GWL_STYLE) & WS_VISIBLE) != 0) != c.fileShown) {
        ::ShowWindow(file, c.fileShown ? SW_SHOWNA : SW_HIDE);
        layout();
    }
    enable(idStationFile, c.file);
    check(idStationAuto, c.autoUpdate);
    check(idStationOnlyOutdated, c.onlyOutdated);
    ::SetWindowTextW(item(idStationNextFirmware), widen(c.nextFirmware).c_str());
}

// A control that loses its enabling while it has the keyboard hands it to the next one first:
// a disabled control with the focus would leave the keyboard nowhere.
void TfrmStation::enable(int id, bool on) {
    HWND control = item(id);
    // Before the disabling below, while the control can still serve as the starting point for
    // finding the next tab stop.
    if (!on && ::GetFocus() == control) ::SetFocus(::GetNextDlgTabItem(hwnd_, control, FALSE));
    if ((::IsWindowEnabled(control) != FALSE) != on) ::EnableWindow(control, on);
}

// BM_SETCHECK sends no click notification, so drawing the state does not come back through command
// as if the user had ticked the box.
void TfrmStation::check(int id, bool on) {
    const WPARAM state = on ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(::SendMessageW(item(id), BM_GETCHECK, 0, 0)) != state)
        ::SendMessageW(item(id), BM_SETCHECK, state, 0);
}

void TfrmStation::countersChanged() {
    const StationCounters& c = station_->counters();
    ::SetWindowTextW(item(idStationCounters), widen(countersText(c)).c_str());
    drawControls();
    // The timer runs while a job does, to keep the times moving. Setting it again under the same
    // id replaces it, so repeated calls leave one timer.
    if (c.running > 0) {
        ::SetTimer(hwnd_, kTimesTimer, kTimesIntervalMs, nullptr);
    } else {
        ::KillTimer(hwnd_, kTimesTimer);
    }
    selectionChanged();
}

void TfrmStation::logProblemChanged(const std::string& problem) {
    ::SetWindowTextW(item(idStationLogProblem), widen(problem).c_str());
    // layout asks the station for the problem and does not see this argument, so the station must
    // hold the new text before it calls here.
    layout();
}

void TfrmStation::ask(const std::string& question, std::function<void(bool)> answer) {
    // The answer is delivered before ask returns. The dialog runs its own message loop meanwhile,
    // so timers and worker messages are still handled during the question; pumpNotifications
    // guards against being entered twice that way.
    answer(setup_.answer ? setup_.answer(question) : askYesNo(hwnd_, question));
}

void TfrmStation::closeNow() {
    // The last job has ended and been logged: close as if the user closed again (no question).
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TfrmStation::startTimer(int ms, std::function<void()> fire) {
    timers_.start(hwnd_, ms, std::move(fire));
}

void TfrmStation::jobFinished(size_t index, int code) {
    // The callback gets the port and not the index, which is just the row's present place in the
    // list.
    if (setup_.jobEnded) setup_.jobEnded(station_->row(index).port, code);
}

// --- events ----------------------------------------------------------------------------------

LRESULT TfrmStation::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE:
            if (focus_.activate(hwnd_, wParam)) return 0;
            break;
        case WM_COMMAND:
            // The notification code in the high word is not looked at. Edit controls send
            // WM_COMMAND for changes and focus too, but command has no case for their ids, so
            // these fall through without effect.
            command(LOWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->idFrom != static_cast<UINT_PTR>(idStationList)) break;
            // The result must go back to the list: it tells the control which drawing stages to
            // report next and whether to draw the cell itself.
            if (header->code == NM_CUSTOMDRAW)
                return customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            // Arrow keys, clicks and the selection set by rowsChanged all arrive this way.
            if (header->code == LVN_ITEMCHANGED) selectionChanged();
            if (header->code == NM_DBLCLK) showReport();
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            // Read-only edit controls send this message as well, so the log path and the row's
            // message must be told apart from the problem line.
            if (reinterpret_cast<HWND>(lParam) == item(idStationLogProblem)) {
                auto dc = reinterpret_cast<HDC>(wParam);
                ::SetTextColor(dc, colourRef(rowStateColour(RowState::failed)));
                ::SetBkMode(dc, TRANSPARENT);
                // A system colour brush belongs to the system and must not be deleted, so it can
                // be returned at each call.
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
                // The full list of ports is passed each time, here and on a device change; the
                // station works out what came or went.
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
            // On false the window stays open. The station can call closeNow later, which posts
            // WM_CLOSE and brings control here again.
            if (station_ && station_->closeRequested()) {
                if (ownsLoop_) {
                    // Set before DestroyWindow, because WM_DESTROY is handled inside that call and
                    // ends the message loop on this flag alone. A window destroyed by the
                    // destructor leaves the loop running.
                    closing_ = true;
                    ::DestroyWindow(hwnd_);
                } else {
                    // Hiding a window does not hide the windows it owns, so the report is hidden
                    // separately.
                    if (report_) ::ShowWindow(report_->hwnd(), SW_HIDE);
                    ::ShowWindow(hwnd_, SW_HIDE);
                    // Posted, so that this handler has returned before the owner acts on it and
                    // possibly destroys this window.
                    if (closeOwner_) ::PostMessageW(::GetWindow(hwnd_, GW_OWNER), WM_CLOSE, 0, 0);
                    // Holds for one close; the next one just hides the window unless the flag is
                    // set again.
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
    // Taken once for the row buttons below; it is empty when no row is selected, and their cases
    // then do nothing.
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
            // Draws the box from what the station holds now, so the mark cannot differ from the
            // setting in force.
            drawControls();
            return;
        case idStationOnlyOutdated:
            station_->setOnlyOutdated(
                ::SendMessageW(item(idStationOnlyOutdated), BM_GETCHECK, 0, 0) == BST_CHECKED);
            drawControls();
            return;
        case idStationChooseLog:
            chooseLog();
            return;
        case idStationFile:
            btnFileClick();
            return;
        case idStationAddPort:
            btnAddPortClick();
            return;
        case idStationPortList:
            btnPortListClick();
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
                focus && ::GetParent(focus) == hwnd_ && isPushButton(focus)) {
                // Runs the case of the focused button as a click would. Enter on a check box does
                // nothing, since isPushButton rejects it.
                command(::GetDlgCtrlID(focus));
            } else if (focus == item(idStationPort)) {
                btnAddPortClick();  // Enter in the port field adds the port
            }
            return;
        default:
            return;
    }
}

void TfrmStation::pumpNotifications() {
    // A question's own message loop may come back here; the outer turn carries on afterwards.
    if (!station_ || pumping_) return;
    pumping_ = true;
    // At most 16 notifications per row are taken in one turn. A backlog of 40 on one row needs
    // three turns, of 16, 16 and 8.
    const bool more = station_->pump(kPumpBatch);
    pumping_ = false;
    // The rest is taken in a new turn of the message loop, so no wakeup from a worker is needed
    // for what is already queued.
    if (more) ::PostMessageW(hwnd_, kNotificationsArrived, 0, 0);
}

void TfrmStation::refreshTimes() {
    for (size_t i = 0; i < station_->size(); ++i) {
        // Only rows in a run have times that move on by themselves; the others are redrawn when
        // the station reports a change.
        if (station_->row(i).inRun) rowChanged(i);
    }
}

std::optional<size_t> TfrmStation::selectedRow() const {
    // Starting from -1 searches the list from its first item; the result is -1 when nothing is
    // selected.
    const auto index = static_cast<int>(::SendMessageW(item(idStationList), LVM_GETNEXTITEM,
                                                       static_cast<WPARAM>(-1), LVNI_SELECTED));
    // The list and the station can differ for a moment while rows are being rebuilt, so the index
    // is checked against the station before it is used for a row.
    if (index < 0 || !station_ || static_cast<size_t>(index) >= station_->size()) return {};
    return static_cast<size_t>(index);
}

// The row buttons act on the selected row; its final message shows below the list.
void TfrmStation::selectionChanged() {
    const auto selected = selectedRow();
    // Default controls stand for no selection, so the same lines below also clear the buttons and
    // the message.
    const RowControls row = selected ? station_->controls(*selected) : RowControls{};
    enable(idStationUpdate, row.update);
    enable(idStationCancel, row.cancel);
    enable(idStationReport, row.report);
    const std::wstring message = displayText(row.message);
    // Setting the text would put the box back to its top and drop the user's selection, so an
    // unchanged message is left alone.
    if (windowText(item(idStationMessage)) != message)
        ::SetWindowTextW(item(idStationMessage), message.c_str());
}

LRESULT TfrmStation::customDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            // The list asks in stages. Each answer requests the next finer one, from the whole
            // list to an item and then to its cells; without these two replies the cell stage
            // below would never come.
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto index = static_cast<size_t>(draw.nmcd.dwItemSpec);
            if (!station_ || index >= station_->size()) return CDRF_DODEFAULT;
            const StationRow& row = station_->row(index);
            // The selection is shown by the background alone, so the state keeps its colour.
            if (draw.nmcd.uItemState & CDIS_SELECTED) {
                // With the flag left set, the control would paint its own highlight and ignore the
                // colours chosen here.
                draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
                draw.clrTextBk = ::GetSysColor(COLOR_BTNFACE);
            } else {
                draw.clrTextBk = ::GetSysColor(COLOR_WINDOW);
            }
            // Set for every cell, because a colour given to one cell of a row otherwise carries
            // over to the next.
            draw.clrText = draw.iSubItem == colState ? colourRef(rowStateColour(row.state))
                                                     : ::GetSysColor(COLOR_WINDOWTEXT);
            if (draw.iSubItem != colProgress) return CDRF_NEWFONT;
            // The progress as a bar with its number on it.
            RECT cell{};
            // LVM_GETSUBITEMRECT takes its input through the rectangle it fills: top is the column
            // and left the part wanted.
            cell.top = colProgress;
            cell.left = LVIR_BOUNDS;
            ::SendMessageW(item(idStationList), LVM_GETSUBITEMRECT, index,
                           reinterpret_cast<LPARAM>(&cell));
            ::InflateRect(&cell, -scale_(3), -scale_(3));
            ::FillRect(draw.nmcd.hdc, &cell, ::GetSysColorBrush(COLOR_WINDOW));
            RECT done = cell;
            // Multiplied before the division, since 25 / 100 alone would be 0 in whole numbers. A
            // bar 144 wide at 25 % is filled to 144 * 25 / 100 = 36.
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
            // The cell is complete; the default drawing would put its own text over the bar.
            return CDRF_SKIPDEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

void TfrmStation::showReport() {
    const auto selected = selectedRow();
    // A double-click arrives here without passing the Report button, so the button's condition is
    // checked again.
    if (!selected || !station_->controls(*selected).report) return;
    // Made on first use and then kept for whichever row is shown. The font remains this window's,
    // which deletes it after the report.
    if (!report_) report_ = std::make_unique<StationReport>(hwnd_, font_);
    report_->show(station_->row(*selected));
}

void TfrmStation::btnFileClick() {
    std::vector<std::string> paths;
    if (setup_.pickFirmware) {
        // An empty path means nothing was picked; paths then stays empty and goes to fileChosen
        // like a cancelled dialog.
        if (std::string path = setup_.pickFirmware(); !path.empty()) paths.push_back(path);
    } else {
        paths = askFileNames(hwnd_, {.saveAs = false, .folder = {}, .firmware = true});
    }
    const FileOutcome outcome = station_->fileChosen(paths);
    if (outcome.refusal.empty()) return;
    ::MessageBoxW(hwnd_, displayText(outcome.refusal).c_str(), widen(kProgramTitle).c_str(),
                  MB_OK | MB_ICONWARNING);
}

void TfrmStation::btnAddPortClick() {
    wchar_t text[1024] = {};
    ::GetWindowTextW(item(idStationPort), text, static_cast<int>(std::size(text)));
    const Status problem = station_->addPort(narrow(text));
    // The field is emptied on success; a refused name stays in it, to be corrected.
    if (problem.ok()) {
        ::SetWindowTextW(item(idStationPort), L"");
    } else {
        showRefusal(problem);
    }
}

void TfrmStation::btnPortListClick() {
    const std::string path = setup_.pickPortList ? setup_.pickPortList() : askFileName(hwnd_, {});
    // An empty path means the choice was cancelled. The result can be passed on unchecked, because
    // showRefusal does nothing for a status that is ok.
    if (!path.empty()) showRefusal(station_->addPortsFromFile(path));
}

void TfrmStation::showRefusal(const Status& problem) {
    if (problem.ok()) return;
    if (setup_.showRefusal) {
        setup_.showRefusal(problem.message());
        return;
    }
    ::MessageBoxW(hwnd_, displayText(problem.message()).c_str(), widen(kProgramTitle).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

void TfrmStation::chooseLog() {
    const std::string path =
        setup_.pickLog ? setup_.pickLog() : askFileName(hwnd_, {.saveAs = true, .folder = {}});
    // Cancelled: the log and the path shown stay as they are.
    if (path.empty()) return;
    station_->setLogPath(path);
    ::SetWindowTextW(item(idStationLog), widen(path).c_str());
}

}  // namespace vantrel::win32
