#include "gui_win32/main_window.hpp"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"
#include "ui/recent_ports.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelMain";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT kNotificationsArrived = WM_APP + 1;
constexpr UINT kFirstIdle = WM_APP + 2;
constexpr UINT_PTR kActivityTimer = 1;

namespace main = layout::main_window;

// The port box with its dropped-down list below it.
constexpr layout::Box kPortBoxWithList{main::kPortBox.left, main::kPortBox.top,
                                       main::kPortBox.width,
                                       main::kPortBox.height + main::kPortListHeight};

constexpr wchar_t kRecentPortsValue[] = L"RecentPorts";

// The names as one REG_MULTI_SZ value: each ended by a null, the list by another.
std::vector<std::string> readRecentPorts(const std::wstring& key) {
    // An empty key means that nothing is stored: nothing is read here, and writeRecentPorts writes
    // nothing.
    if (key.empty()) return {};
    DWORD bytes = 0;
    // The first call asks only for the size in bytes. A missing value, or one of another type,
    // fails here and gives an empty list.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kRecentPortsValue, RRF_RT_REG_MULTI_SZ,
                       nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    // The size is in bytes, the string counts characters, and one more null guards the end: 12
    // bytes give 12 / 2 + 1 = 7 characters.
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    // If the value has grown since the size was asked for, this call fails and the list counts as
    // empty.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kRecentPortsValue, RRF_RT_REG_MULTI_SZ,
                       nullptr, data.data(), &bytes) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> stored;
    // Each step skips a name and its null, and an empty name ends the walk. In COM3, null, COM7,
    // null, null, the pointer moves 5 characters twice and then stands on the last null.
    for (const wchar_t* name = data.c_str(); *name; name += ::lstrlenW(name) + 1)
        stored.push_back(narrow(name));
    return recentPortsFromStore(stored);
}

void writeRecentPorts(const std::wstring& key, const std::vector<std::string>& recent) {
    if (key.empty()) return;
    std::wstring data;
    // The null is added as a character of its own, so data.size() counts it. COM3 and COM7 make 5
    // + 5 + 1 = 11 characters, stored as 22 bytes. An empty name in the list would end it early
    // when read back.
    for (const auto& name : recent) data += widen(name) + L'\0';
    data += L'\0';
    HKEY handle = nullptr;
    // Opens the key, or creates it when it is not there yet, with no more rights than setting a
    // value needs.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &handle, nullptr) != ERROR_SUCCESS)
        return;  // not kept: the next start offers the USB ports only
    ::RegSetValueExW(handle, kRecentPortsValue, 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    ::RegCloseKey(handle);
}

}  // namespace

TfrmMain::TfrmMain(MainWindowSetup setup)
    : setup_(std::move(setup)),
      logic_(std::make_unique<MainWindowLogic>(
          *this, MainWindowLogic::Setup{setup_.args, setup_.internalMode(), setup_.signature,
                                        setup_.environment, setup_.portCheck})) {
    registerClass(kClass, &windowProc<TfrmMain>);
    application_ = std::make_unique<TApplicationWindow>(kProgramTitle);
    hwnd_ = ::CreateWindowExW(0, kClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300,
                              application_->hwnd(), nullptr, ::GetModuleHandleW(nullptr), this);
    application_->setMainWindow(hwnd_);
    scale_ = scaleOf(hwnd_);
    createComponents();
    FormCreate();
    frmInfo_ = std::make_unique<TfrmInfo>(hwnd_);
    frmProtocol_ = std::make_unique<TfrmProtocol>(hwnd_);
    frmMessage_ = std::make_unique<TfrmMessage>(hwnd_);
    frmInfo_->shown = setup_.modalShown;
    frmMessage_->shown = setup_.modalShown;
    HWND target = hwnd_;
    controller().notifications()->setWakeup([target] {
        // On the worker's thread, under the queue's lock: only post.
        ::PostMessageW(target, kNotificationsArrived, 0, 0);
    });
}

TfrmMain::~TfrmMain() {
    frmStation_.reset();
    logic_.reset();  // a worker that is still running posts into nothing
    frmMessage_.reset();
    frmProtocol_.reset();
    frmInfo_.reset();
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
    if (activityFont_) ::DeleteObject(activityFont_);
    setWaitCursor(false);
}

void TfrmMain::createComponents() {
    font_ = makeFont(main::kFont, scale_);
    const auto add = [this](int id, const wchar_t* cls, const std::wstring& text, DWORD style,
                            const layout::Box& box) {
        return makeControl(hwnd_, id, cls, text.c_str(), style, box, scale_, font_);
    };
    add(idBevel, L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ, main::kBevel);
    // The label's access key moves the keyboard to the port box after it.
    add(idComport, L"STATIC", widen(main::kComport.withKey), WS_VISIBLE, main::kComportLabel);
    // Editable: any port name will do.
    add(idPort, WC_COMBOBOXW, L"",
        WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, kPortBoxWithList);
    HWND bar = add(idProgress, PROGRESS_CLASSW, L"", WS_VISIBLE | PBS_SMOOTH, main::kProgressBar);
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    add(idUpdate, L"BUTTON", widen(main::kUpdate.withKey), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
        main::updateButton(false));
    add(idFile, L"BUTTON", widen(main::kFile.withKey), WS_TABSTOP | BS_PUSHBUTTON,
        main::fileButton());
    add(idCancel, L"BUTTON", widen(main::kCancel.withKey), WS_TABSTOP | BS_PUSHBUTTON,
        main::kCancelClose);
    add(idClose, L"BUTTON", widen(main::kClose.withKey), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
        main::kCancelClose);
    add(idReadInfoOnly, L"BUTTON", widen(main::kReadInfoOnlyCaption.withKey),
        WS_TABSTOP | BS_AUTOCHECKBOX, main::kReadInfoOnly);
    add(idAllowOlder, L"BUTTON", widen(main::kAllowOlderCaption.withKey),
        WS_TABSTOP | BS_AUTOCHECKBOX, main::kAllowOlder);
    HWND activity = add(idActivity, L"STATIC", L"",
                        WS_VISIBLE | SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, main::kActivity);
    activityFont_ = makeFont(main::kActivityFont, scale_);
    ::SendMessageW(activity, WM_SETFONT, reinterpret_cast<WPARAM>(activityFont_), FALSE);
    // The bar's text is its tooltip too, where it is cut off.
    HWND status =
        ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBT_TOOLTIPS, 0, 0, 0,
                          0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idStatus)),
                          ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    int onePart = -1;  // one part across the whole bar
    ::SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&onePart));
}

// The popup belongs to the menu bar and the bar to the window once SetMenu has run. Windows frees
// both with the window, so the destructor does not.
void TfrmMain::createMenu(bool fileMode) {
    MainMenu1 = ::CreateMenu();
    HMENU menInfo = ::CreatePopupMenu();
    ::AppendMenuW(menInfo, MF_STRING, idMenuFirmware, widen(main::kFirmwareItem.withKey).c_str());
    // A Win32 menu item cannot be hidden: outside file mode File version is not there at all.
    if (fileMode) {
        ::AppendMenuW(menInfo, MF_STRING, idMenuFileVersion,
                      widen(main::kFileVersionItem.withKey).c_str());
    }
    ::AppendMenuW(menInfo, MF_STRING, idMenuStation, widen(main::kStationItem.withKey).c_str());
    ::AppendMenuW(menInfo, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menInfo, MF_STRING, idMenuExit, widen(main::kExitItem.withKey).c_str());
    ::AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(menInfo),
                  widen(main::kInfoMenu.withKey).c_str());
    ::SetMenu(hwnd_, MainMenu1);
}

bool TfrmMain::menuHasFileVersion() const {
    // GetMenuState answers -1 when no item has this id. Searching by command id also looks into
    // the popup menus.
    return ::GetMenuState(MainMenu1, idMenuFileVersion, MF_BYCOMMAND) != static_cast<UINT>(-1);
}

void TfrmMain::FormCreate() {
    ::SetWindowTextW(hwnd_, widen(kProgramTitle).c_str());
    const MainControls offered = logic_->controls();
    ::SendMessageW(item(idReadInfoOnly), BM_SETCHECK, BST_UNCHECKED, 0);
    ::ShowWindow(item(idReadInfoOnly), offered.readInfoOnlyShown ? SW_SHOW : SW_HIDE);
    ::SendMessageW(item(idAllowOlder), BM_SETCHECK, BST_UNCHECKED, 0);
    ::ShowWindow(item(idAllowOlder), offered.readInfoOnlyShown ? SW_SHOW : SW_HIDE);
    fileMode_ = offered.fileShown;
    createMenu(fileMode_);
    applyFileModeLayout();

    // Centred, and high enough on a short screen for the report window to fit below.
    const SIZE frame = frameSize(kStyle, 0, true, scale_(main::kClientWidth),
                                 scale_(main::kPanelHeight + main::kStatusHeight), scale_);
    const SIZE report = frameSize(WS_CAPTION | WS_THICKFRAME, 0, false, 0,
                                  scale_(layout::report::kClientHeight), scale_);
    setFrame(hwnd_, placeMainWindow(workAreaOf(hwnd_), frame.cx, frame.cy,
                                    logic_->start().reportShown ? report.cy : 0));
    layout();

    const auto ports = setup_.ports();
    recentPorts_ = readRecentPorts(setup_.settingsKey);
    fillPortList(ports);
    if (!ports.empty() || !recentPorts_.empty()) ::SendMessageW(item(idPort), CB_SETCURSEL, 0, 0);

    setStatus(logic_->start().statusText);
    controller().endJob();
}

void TfrmMain::applyFileModeLayout() {
    ::ShowWindow(item(idFile), fileMode_ ? SW_SHOW : SW_HIDE);
    // The place of the Update button depends on fileMode_, so the controls are placed again.
    layout();
}

void TfrmMain::layout() {
    placeControl(item(idBevel), main::kBevel, scale_);
    placeControl(item(idComport), main::kComportLabel, scale_);
    placeControl(item(idPort), kPortBoxWithList, scale_);
    placeControl(item(idProgress), main::kProgressBar, scale_);
    placeControl(item(idUpdate), main::updateButton(fileMode_), scale_);
    placeControl(item(idFile), main::fileButton(), scale_);
    placeControl(item(idCancel), main::kCancelClose, scale_);
    placeControl(item(idClose), main::kCancelClose, scale_);
    placeControl(item(idReadInfoOnly), main::kReadInfoOnly, scale_);
    placeControl(item(idAllowOlder), main::kAllowOlder, scale_);
    placeControl(item(idActivity), main::kActivity, scale_);
    HWND status = item(idStatus);
    ::SendMessageW(status, SB_SETMINHEIGHT, static_cast<WPARAM>(scale_(main::kStatusHeight)), 0);
    ::SendMessageW(status, WM_SIZE, 0, 0);
}

void TfrmMain::show(int showCommand) {
    ::ShowWindow(hwnd_, showCommand);
    ::UpdateWindow(hwnd_);
    ::SetFocus(item(idUpdate));
    // Posted, not called, so that the report window is docked only after the message loop has
    // started and this window is in its place.
    if (!firstIdleDone_) ::PostMessageW(hwnd_, kFirstIdle, 0, 0);
}

void TfrmMain::dispatchMessage(MSG& msg) {
    // Both windows share one message loop. What is meant for the station or its controls takes the
    // station's own path, so that its keys are not read as keys of this window.
    if (frmStation_ &&
        (msg.hwnd == frmStation_->hwnd() || ::IsChild(frmStation_->hwnd(), msg.hwnd))) {
        frmStation_->dispatchMessage(msg);
        return;
    }
    dispatch(hwnd_, msg);
}

// In an editable combo box the keyboard focus and the hint belong to the edit control inside, not
// to the box. If the call fails, the zeroed structure gives null.
HWND TfrmMain::portEdit() const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ::GetComboBoxInfo(item(idPort), &info);
    return info.hwndItem;
}

void TfrmMain::rememberTypedPort(int code) {
    const auto recent = rememberPortAfterJob(recentPorts_, portText(), usbPorts_, code);
    if (recent == recentPorts_) return;
    recentPorts_ = recent;
    writeRecentPorts(setup_.settingsKey, recentPorts_);
    fillPortList(usbPorts_);
}

void TfrmMain::fillPortList(const std::vector<std::string>& ports) {
    // The text stays: it is the port of a running job, or one the user typed.
    HWND box = item(idPort);
    // CB_RESETCONTENT clears the edit field along with the list, so the text is saved first and
    // put back afterwards.
    const std::wstring text = windowText(box);
    usbPorts_ = ports;
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const auto& port : portBoxItems(ports, recentPorts_)) {
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(port).c_str()));
    }
    ::SetWindowTextW(box, text.c_str());
    // The hint shows only while the field is empty. Setting an empty one removes the hint once a
    // USB port is there.
    const std::wstring hint = ports.empty() ? widen(kNoPortHint) : L"";
    ::SendMessageW(portEdit(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
}

// --- JobView ---------------------------------------------------------------------------------

void TfrmMain::addReportLine(const std::string& line) {
    // The report window does not exist while FormCreate runs, nor at the end of the destructor;
    // lines that come then are dropped.
    if (frmProtocol_) frmProtocol_->Add(line);
}

void TfrmMain::clearReport() {
    if (frmProtocol_) frmProtocol_->Clear();
}

void TfrmMain::setStatus(const std::string& text) {
    const std::wstring shown = widen(text);
    ::SendMessageW(item(idStatus), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    ::SendMessageW(item(idStatus), SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

void TfrmMain::showInfo(const std::string& text) {
    const std::string shown = controller().activity().messageText(text);
    if (frmMessage_) {
        const ScreenRect frame = frameOf(hwnd_);
        frmMessage_->showMsg(shown, frame.left, frame.top, frame.width, frame.height);
        return;
    }
    ::MessageBoxW(nullptr, displayText(shown).c_str(), widen(kProgramTitle).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

// A refusal in the system's warning box, not in the job's message box: nothing was started.
void TfrmMain::showWarning(const std::string& text) {
    if (setup_.warn) {
        setup_.warn(text);
        return;
    }
    ::MessageBoxW(hwnd_, displayText(text).c_str(), widen(kProgramTitle).c_str(),
                  MB_OK | MB_ICONWARNING);
}

void TfrmMain::ask(const std::string& question, std::function<void(bool)> answer) {
    answer(setup_.answer ? setup_.answer(question) : askYesNo(hwnd_, question));
}

void TfrmMain::setProgress(int percent) {
    ::SendMessageW(item(idProgress), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TfrmMain::setTitle(const std::string& title) {
    // The taskbar shows the progress; the caption keeps the program's name.
    application_->setTitle(captionWithProgress(title));
}

void TfrmMain::beep() {
    ::MessageBeep(MB_OK);
}

void TfrmMain::setJobState(bool) {
    drawControls();
}

void TfrmMain::drawControls() {
    const MainControls c = logic_->controls();
    const HWND focus = ::GetFocus();
    ::EnableWindow(item(idUpdate), c.update);
    ::EnableWindow(item(idFile), c.file);
    ::EnableMenuItem(MainMenu1, idMenuFileVersion,
                     MF_BYCOMMAND | (c.file ? MF_ENABLED : MF_GRAYED));
    ::ShowWindow(item(idClose), c.cancel ? SW_HIDE : SW_SHOW);
    ::ShowWindow(item(idCancel), c.cancel ? SW_SHOW : SW_HIDE);
    ::EnableWindow(item(idPort), c.portBox);
    // The keyboard goes with the button that takes the place of the one it was on; after the
    // question it is nowhere, and goes to Cancel too.
    const bool lost = !focus || !::IsChild(hwnd_, focus) || !::IsWindowEnabled(focus);
    if (c.cancel &&
        (lost || focus == item(idUpdate) || focus == item(idClose) || focus == portEdit())) {
        ::SetFocus(item(idCancel));
    } else if (!c.cancel && focus == item(idCancel)) {
        ::SetFocus(item(idUpdate));
    }
    setWaitCursor(c.waitCursor);
    if (c.activity) {
        ::SetTimer(hwnd_, kActivityTimer, kActivityRefreshMs, nullptr);
    } else {
        ::KillTimer(hwnd_, kActivityTimer);
    }
    refreshActivity();
}

void TfrmMain::startTimer(int ms, std::function<void()> fire) {
    timers_.start(hwnd_, ms, std::move(fire));
}

std::string TfrmMain::portText() const {
    return narrow(windowText(item(idPort)));
}

bool TfrmMain::readInfoOnlyTicked() const {
    return ::SendMessageW(item(idReadInfoOnly), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TfrmMain::allowOlderTicked() const {
    return ::SendMessageW(item(idAllowOlder), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TfrmMain::jobFinished(int code) {
    rememberTypedPort(code);
    if (setup_.jobEnded) setup_.jobEnded(code);
}

// Keeps the activity text in step with the notifications, between the ticks of the timer.
void TfrmMain::notifying(const Notification&) {
    refreshActivity();
}

void TfrmMain::refreshActivity() {
    const std::string text = logic_->controls().activity
                                 ? controller().activityText(std::chrono::steady_clock::now())
                                 : "";
    if (narrow(windowText(item(idActivity))) != text) {
        ::SetWindowTextW(item(idActivity), widen(text).c_str());
    }
}

// --- events ----------------------------------------------------------------------------------

LRESULT TfrmMain::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (waitCursorShown(message, lParam)) return TRUE;
    switch (message) {
        case WM_ACTIVATE:
            if (focus_.activate(hwnd_, wParam)) return 0;
            break;
        case WM_COMMAND:
            command(LOWORD(wParam));
            return 0;
        case kNotificationsArrived:
            pumpNotifications();
            return 0;
        case kFirstIdle:
            ApplicationEvents1Idle();
            return 0;
        case WM_TIMER:
            if (wParam == kActivityTimer) {
                refreshActivity();
            } else if (auto fire = timers_.take(hwnd_, wParam); fire && logic_) {
                fire();
            }
            return 0;
        case WM_MOVE:
            if (frmProtocol_) frmProtocol_->dock();
            break;
        case WM_SIZE:
            ::SendMessageW(item(idStatus), WM_SIZE, 0, 0);
            return 0;
        case WM_DEVICECHANGE:
            deviceChanged(wParam, lParam);
            return TRUE;
        case WM_DPICHANGED:
            dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_SYSCOMMAND:
            // An owned window would shrink to a title bar on the desktop: the program goes to
            // the taskbar as a whole.
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                application_->minimize();
                return 0;
            }
            break;
        case WM_CLOSE: {
            // An open station is asked first: it asks once for all its jobs and hides when it
            // may.
            StationAtClose station;
            station.open = frmStation_ && ::IsWindowVisible(frmStation_->hwnd());
            if (station.open) {
                ::SendMessageW(frmStation_->hwnd(), WM_CLOSE, 0, 0);
                station.stillOpen = ::IsWindowVisible(frmStation_->hwnd());
                // Whether it is closing for its jobs, it knows itself (closeOwnerAfterJobs).
                station.closingForJobs = station.stillOpen;
            }
            if (!logic_) return 0;
            // A Yes that comes later closes the window as the user would.
            HWND window = hwnd_;
            const auto closeLater = [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); };
            switch (logic_->closeAsked(station, false, closeLater)) {
                case MainClose::afterStation:
                    // Yes, but its jobs end first: this window follows the station.
                    frmStation_->closeOwnerAfterJobs();
                    return 0;
                case MainClose::stay:
                    return 0;
                case MainClose::now:
                    closing_ = true;
                    ::DestroyWindow(hwnd_);
                    return 0;
            }
            return 0;
        }
        case WM_DESTROY:
            if (closing_) ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TfrmMain::command(int id) {
    switch (id) {
        case IDOK:  // Enter, through the keyboard navigation of the message loop
            if (enterStartsUpdate()) btnProgClick();
            return;
        case IDCANCEL:  // Esc: stops a running job as Cancel does; idle, nothing
            if (logic_->controls().cancel) controller().cancelClicked();
            return;
        case idUpdate:
            btnProgClick();
            return;
        case idFile:
            btnFileClick();
            return;
        case idCancel:
            controller().cancelClicked();
            return;
        case idClose:
        case idMenuExit:
            ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return;
        case idMenuFirmware:
            menInfoFirmwareClick();
            return;
        case idMenuFileVersion:
            menInfoFileClick();
            return;
        case idMenuStation:
            if (!frmStation_) {
                StationWindowSetup station;
                station.ports = setup_.ports;
                station.programOptions = controller().options();
                station.firmware = controller().firmwareShelf();
                station.pickFirmware = setup_.pickFile;
                station.answer = setup_.answer;
                station.environment = [environment = setup_.environment](const std::string&) {
                    return environment();
                };
                frmStation_ = std::make_unique<TfrmStation>(std::move(station), hwnd_);
            }
            frmStation_->show();
            return;
        default:
            return;
    }
}

bool TfrmMain::enterStartsUpdate() const {
    const HWND focus = ::GetFocus();
    const bool onPortBox = focus == item(idPort) || (focus && ::IsChild(item(idPort), focus));
    return (onPortBox || focus == item(idUpdate)) && logic_->controls().update;
}

void TfrmMain::pumpNotifications() {
    // A burst of notifications is handled in short turns, so the window keeps repainting.
    if (logic_ && logic_->pumpTurn()) ::PostMessageW(hwnd_, kNotificationsArrived, 0, 0);
}

void TfrmMain::btnProgClick() {
    controller().updateClicked();
}

void TfrmMain::btnFileClick() {
    startFromChosenFiles(controller(), [this] { return chooseFiles(); });
}

void TfrmMain::menInfoFirmwareClick() {
    const ScreenRect frame = frameOf(hwnd_);
    frmInfo_->showFile(controller().overviewFile());
    frmInfo_->Execute(frame.left, frame.top, frame.height);
}

void TfrmMain::menInfoFileClick() {
    if (inspectChosenFile(controller(), [this] { return chooseFile(); })) menInfoFirmwareClick();
}

std::string TfrmMain::chooseFile() {
    if (setup_.pickFile) return setup_.pickFile();
    return askFileName(hwnd_, {.saveAs = false, .folder = {}, .firmware = true});
}

std::vector<std::string> TfrmMain::chooseFiles() {
    if (setup_.pickFile) {
        std::string path = setup_.pickFile();
        return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
    }
    return askFileNames(hwnd_, {.saveAs = false, .folder = {}, .firmware = true});
}

std::vector<std::string> TfrmMain::listedPorts() const {
    return usbPorts_;
}

void TfrmMain::deviceChanged(WPARAM event, LPARAM header) {
    if (!isPortChange(static_cast<uintptr_t>(event), reinterpret_cast<const void*>(header))) return;
    HWND box = item(idPort);
    const std::vector<std::string> before = listedPorts();
    const std::vector<std::string> now = setup_.ports();
    const bool active = ::GetForegroundWindow() == hwnd_;
    const PortBoxChange change = logic_->portsChanged(before, now, portText(), active);
    fillPortList(now);
    ::SetWindowTextW(box, widen(change.text).c_str());
    ::SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
    if (!change.offerList) return;
    ::InvalidateRect(box, nullptr, TRUE);
    ::SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
}

void TfrmMain::ApplicationEvents1Idle() {
    firstIdleDone_ = true;
    frmProtocol_->dock(true);
    frmProtocol_->show(logic_->start().reportShown);
}

void TfrmMain::dpiChanged(UINT dpi, const RECT& suggested) {
    // The new scale comes first, since the fonts and the layout below are computed from it.
    scale_ = Scale(dpi);
    HFONT old = font_;
    font_ = makeFont(main::kFont, scale_);
    for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    // Deleted only now that each child has the new font; a control would otherwise draw with a
    // font that no longer exists.
    if (old) ::DeleteObject(old);
    // The loop has given the activity label the common font as well, so it gets its own one back
    // here.
    HFONT oldActivity = activityFont_;
    activityFont_ = makeFont(main::kActivityFont, scale_);
    ::SendMessageW(item(idActivity), WM_SETFONT, reinterpret_cast<WPARAM>(activityFont_), TRUE);
    if (oldActivity) ::DeleteObject(oldActivity);
    ::SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Moving the window to the suggested frame does not rescale the controls, so they are placed
    // again at the new scale.
    layout();
    frmProtocol_->rescale();
}

}  // namespace vantrel::win32
