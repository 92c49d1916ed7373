#include "gui_win32/window_kit.hpp"

#include <commdlg.h>

#include <cwchar>
#include <filesystem>
#include <iterator>

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"
#include "ui/file_choice.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::win32 {

namespace {

bool waitCursor = false;  // window thread only
UINT forcedDpi = 0;       // window thread only

}  // namespace

Scale scaleOf(HWND window) {
    // A forced DPI wins whatever the window; without one, a null window or a failed query falls
    // back to 96 DPI.
    if (forcedDpi) return Scale(forcedDpi);
    const UINT dpi = window ? ::GetDpiForWindow(window) : 0;
    return Scale(dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
}

void forceDpi(UINT dpi) {
    forcedDpi = dpi;
}

HFONT makeFont(const layout::Font& font, const Scale& scale) {
    // A negative height asks for the character height without internal leading: 12 designed pixels
    // at 144 DPI request -18.
    return ::CreateFontW(-scale(font.pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, widen(font.face).c_str());
}

int lineHeight(HWND window, HFONT font) {
    HDC dc = ::GetDC(window);
    // The metrics are those of the selected font; the previous object must go back before the DC
    // is released.
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return metrics.tmHeight;
}

int textWidth(HWND window, HFONT font, const std::wstring& text) {
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return size.cx;
}

HWND makeControl(HWND parent, int id, const wchar_t* className, const wchar_t* text, DWORD style,
                 const layout::Box& designed, const Scale& scale, HFONT font) {
    // For a child window the menu parameter carries the control's id, the one that WM_COMMAND
    // later reports.
    HWND control = ::CreateWindowExW(
        0, className, text, WS_CHILD | style, scale(designed.left), scale(designed.top),
        scale(designed.width), scale(designed.height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void placeControl(HWND control, const layout::Box& designed, const Scale& scale) {
    ::SetWindowPos(control, nullptr, scale(designed.left), scale(designed.top),
                   scale(designed.width), scale(designed.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only the designed offset is scaled here: at 144 DPI a designed top of 10 in a panel at 200 lands
// at 215.
void placeInPanel(HWND control, const layout::Box& designed, int panelTop, const Scale& scale) {
    ::SetWindowPos(control, nullptr, scale(designed.left), panelTop + scale(designed.top),
                   scale(designed.width), scale(designed.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

ScreenRect frameOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void setFrame(HWND window, const ScreenRect& frame) {
    // An unchanged frame is left alone, which spares the window the messages of a move.
    if (frameOf(window) == frame) return;
    ::SetWindowPos(window, nullptr, frame.left, frame.top, frame.width, frame.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

ScreenRect workAreaOf(HWND window) {
    MONITORINFO info{};
    // GetMonitorInfoW reads the size to learn which structure it was given and fails without it.
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& r = info.rcWork;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

SIZE frameSize(DWORD style, DWORD exStyle, bool menu, int width, int height, const Scale& scale) {
    // The adjustment grows this client rectangle outwards, so left and top can turn negative and
    // the outer size is the difference of the edges.
    RECT r{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&r, style, menu, exStyle, scale.dpi());
    return {r.right - r.left, r.bottom - r.top};
}

void registerClass(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Registering a name twice fails, so a class that exists already keeps the procedure it was
    // first given.
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system color must be the color's index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    ::RegisterClassExW(&wc);
}

namespace {

std::wstring folderOf(const FileDialog& dialog) {
    return dialog.folder.empty() ? std::filesystem::current_path().wstring() : dialog.folder;
}

// Each filter is a name and its pattern, each ended by a null; the list by another null.
std::wstring firmwareFilter() {
    std::wstring filter;
    for (const char* part : {file_choice::kFirmwareFiles, file_choice::kFirmwarePattern,
                             file_choice::kAllFiles, file_choice::kAllPattern}) {
        filter += widen(part);
        filter.push_back(L'\0');
    }
    return filter;
}

}  // namespace

std::string askFileName(HWND owner, const FileDialog& dialog) {
    wchar_t file[32768] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(std::size(file));
    const std::wstring folder = folderOf(dialog);
    ofn.lpstrInitialDir = folder.c_str();
    const std::wstring filter = firmwareFilter();
    if (dialog.firmware) ofn.lpstrFilter = filter.c_str();
    if (dialog.saveAs) {
        ofn.lpstrFilter = L"CSV (*.csv)\0*.csv\0*\0*.*\0";
        ofn.lpstrDefExt = L"csv";
        ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
        return ::GetSaveFileNameW(&ofn) ? narrow(file) : std::string();
    }
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    return ::GetOpenFileNameW(&ofn) ? pathForReading(file) : std::string();
}

std::vector<std::string> askFileNames(HWND owner, const FileDialog& dialog) {
    std::vector<wchar_t> buffer(65536, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    const std::wstring folder = folderOf(dialog);
    ofn.lpstrInitialDir = folder.c_str();
    const std::wstring filter = firmwareFilter();
    if (dialog.firmware) ofn.lpstrFilter = filter.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER |
                OFN_ALLOWMULTISELECT;
    std::vector<std::string> paths;
    if (!::GetOpenFileNameW(&ofn)) return paths;
    // One file: its whole path. Several: the folder, then each name, each ended by a NUL.
    const std::wstring first(buffer.data());
    const wchar_t* name = buffer.data() + first.size() + 1;
    if (*name == L'\0') {
        paths.push_back(pathForReading(first));
        return paths;
    }
    for (; *name != L'\0'; name += std::wcslen(name) + 1)
        paths.push_back(pathForReading(first + L"\\" + name));
    return paths;
}

void OneShotTimers::start(HWND window, int ms, std::function<void()> fire) {
    // Ids count up instead of being reused, so a WM_TIMER still queued after its timer was taken
    // finds no entry and runs nothing.
    const UINT_PTR id = next_++;
    timers_[id] = std::move(fire);
    ::SetTimer(window, id, static_cast<UINT>(ms), nullptr);
}

std::function<void()> OneShotTimers::take(HWND window, UINT_PTR id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return {};
    ::KillTimer(window, id);
    // The action leaves the map before the caller runs it, so it can start further timers without
    // touching its own entry.
    auto fire = std::move(found->second);
    timers_.erase(found);
    return fire;
}

namespace {

// The confirmation dialog's buttons get their captions as it comes up.
HHOOK confirmHook = nullptr;

LRESULT CALLBACK renameConfirmButtons(int code, WPARAM wParam, LPARAM lParam) {
    // This comes when the box is about to be activated and its buttons exist already. The hook
    // then removes itself, so later activations on the thread keep their captions.
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        ::SetDlgItemTextW(box, IDYES, widen(caption::kYes).c_str());
        ::SetDlgItemTextW(box, IDNO, widen(caption::kNo).c_str());
        ::UnhookWindowsHookEx(confirmHook);
        confirmHook = nullptr;
    }
    // CallNextHookEx ignores its first argument, so null serves even after the hook is gone.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool askYesNo(HWND owner, const std::string& question) {
    // Bound to the current thread and set just before MessageBoxW, so that the box's activation is
    // the one it catches.
    confirmHook =
        ::SetWindowsHookExW(WH_CBT, renameConfirmButtons, nullptr, ::GetCurrentThreadId());
    const UINT defaultButton = noIsDefault(question) ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    const int answer =
        ::MessageBoxW(owner, displayText(question).c_str(), widen(caption::kConfirmTitle).c_str(),
                      MB_YESNO | MB_ICONQUESTION | defaultButton);
    // Still set only when the box never reached activation, for instance because MessageBoxW
    // failed. Left in place, the hook would act on the next window activated on this thread.
    if (confirmHook) {
        ::UnhookWindowsHookEx(confirmHook);
        confirmHook = nullptr;
    }
    // MessageBoxW returns 0 when it fails, so a question that could not be shown counts as No.
    return answer == IDYES;
}

namespace {

// A read-only multi-line text box asks for every key, Tab included, so Tab would leave the
// keyboard in it for good: Tab and Shift+Tab go on to the next or previous control instead, as
// from any other control.
bool tabOutOfReadOnlyText(HWND dialogLike, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    const HWND focus = ::GetFocus();
    if (!focus || !::IsChild(dialogLike, focus)) return false;
    wchar_t className[16] = {};
    ::GetClassNameW(focus, className, static_cast<int>(std::size(className)));
    const LONG_PTR style = ::GetWindowLongPtrW(focus, GWL_STYLE);
    // Compared without regard to case, since the system reports the class as "Edit" while
    // makeReportText creates it as "EDIT".
    if (::lstrcmpiW(className, L"Edit") != 0 || !(style & ES_MULTILINE) || !(style & ES_READONLY))
        return false;
    // A negative key state has its high bit set, which means that Shift is down.
    const bool back = ::GetKeyState(VK_SHIFT) < 0;
    if (const HWND next = ::GetNextDlgTabItem(dialogLike, focus, back ? TRUE : FALSE))
        ::SetFocus(next);
    // The Tab counts as handled even when no other control was found, so it goes no further.
    return true;
}

}  // namespace

HWND makeReportText(HWND parent, HFONT font) {
    // The 10 by 10 size only holds until the owner places the box. A limit of 0 in EM_SETLIMITTEXT
    // lifts the edit control's default cap on text rather than forbidding text.
    const HWND text =
        ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                              ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                          0, 0, 10, 10, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
    return text;
}

bool FocusMemory::activate(HWND window, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        // A focus outside this window leaves the control remembered earlier in place.
        if (focus && ::IsChild(window, focus)) last_ = focus;
        return false;
    }
    // The control may have been destroyed, hidden or disabled since it was remembered; false then
    // leaves the activation to the caller's usual handling.
    if (!last_ || !::IsChild(window, last_) || !::IsWindowVisible(last_) ||
        !::IsWindowEnabled(last_))
        return false;
    ::SetFocus(last_);
    return true;
}

void dispatch(HWND dialogLike, MSG& msg) {
    // Must come before IsDialogMessageW, which would pass the Tab on to a multi-line box that asks
    // for every key.
    if (dialogLike && tabOutOfReadOnlyText(dialogLike, msg)) return;
    if (dialogLike && ::IsDialogMessageW(dialogLike, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

ModalBox::ModalBox(HWND mainWindow, const wchar_t* className, const char* caption, DWORD style,
                   const layout::Font& font)
    : main_(mainWindow), scale_(scaleOf(mainWindow)), style_(style), fontSpec_(font) {
    registerClass(className, &windowProc<ModalBox>);
    // Passing this lets ownerOf store the object at WM_NCCREATE. hwnd_ stays null until the call
    // returns, so windowProc answers the creation messages with the defaults and they can't reach
    // the pure virtual layout().
    hwnd_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME, className, widen(caption).c_str(), style, 0, 0,
                              100, 100, main_, nullptr, ::GetModuleHandleW(nullptr), this);
    font_ = makeFont(fontSpec_, scale_);
}

ModalBox::~ModalBox() {
    // The messages of its going answer the defaults: the box's own part is gone already.
    HWND window = hwnd_;
    hwnd_ = nullptr;
    if (window) ::DestroyWindow(window);
    // Deleted after the window, whose controls were still using it.
    if (font_) ::DeleteObject(font_);
}

HWND ModalBox::addControl(int id, const wchar_t* className, const std::wstring& text, DWORD style,
                          DWORD exStyle) {
    HWND control = ::CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | style, 0, 0, 10,
                                     10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

void ModalBox::setScale(const Scale& scale) {
    scale_ = scale;
    // The old font is kept until each child has been given the new one; deleting it sooner would
    // leave controls with a dead handle.
    HFONT old = font_;
    font_ = makeFont(fontSpec_, scale_);
    for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    if (old) ::DeleteObject(old);
    // Sizes only: placing the controls is left to the caller, as WM_DPICHANGED does with layout().
    rescaled();
}

void ModalBox::followMainWindowScale() {
    const Scale now = scaleOf(main_);
    if (now.dpi() != scale_.dpi()) setScale(now);
}

SIZE ModalBox::frameFor(int width, int height) const {
    return frameSize(style_, WS_EX_DLGMODALFRAME, false, width, height, scale_);
}

// Runs a nested message loop until handle sets done_, WM_QUIT arrives or GetMessageW fails. On the
// way out the main window is enabled before the box is hidden, because a disabled window can't
// take the activation and Windows would pick another one.
void ModalBox::runModal(HWND focus) {
    done_ = false;
    ::EnableWindow(main_, FALSE);
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
    ::SetFocus(focus);
    // Runs after done_ was cleared and before the loop, so a closing command sent from here ends
    // the box without waiting for a message.
    if (shown) shown(hwnd_);
    MSG msg;
    while (!done_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT is taken from the queue by this loop, so it is posted again for the outer loop
        // to end on.
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        dispatch(hwnd_, msg);
    }
    ::EnableWindow(main_, TRUE);
    ::ShowWindow(hwnd_, SW_HIDE);
    ::SetActiveWindow(main_);
}

LRESULT ModalBox::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Asked first, since the default handling of WM_SETCURSOR would bring back the class's arrow.
    if (waitCursorShown(message, lParam)) return TRUE;
    switch (message) {
        case WM_COMMAND:
            // Closing only sets the flag: runModal hides the window and the destructor destroys
            // it.
            if (closes(LOWORD(wParam))) done_ = true;
            return 0;
        case WM_CLOSE:
            // The default answer to WM_CLOSE would destroy the window while the object still holds
            // its handle.
            if (closes(IDCANCEL)) done_ = true;
            return 0;
        case WM_SIZE:
            layout();
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scaling: the font and the sizes follow.
            setScale(Scale(HIWORD(wParam)));
            const RECT& r = *reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            // Needed besides WM_SIZE, which doesn't come when the suggested rectangle keeps the
            // client size although the scale changed.
            layout();
            return 0;
        }
        default:
            return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

void setWaitCursor(bool on) {
    // Set before the cursor is touched, so that the WM_SETCURSOR this provokes already sees the
    // new value.
    waitCursor = on;
    POINT p;
    ::GetCursorPos(&p);
    ::SetCursorPos(p.x, p.y);  // makes the window under the cursor ask for it again
}

bool waitCursorShown(UINT message, LPARAM lParam) {
    // Only the client area is claimed; borders and title bar keep their own cursors.
    if (message != WM_SETCURSOR || !waitCursor || LOWORD(lParam) != HTCLIENT) return false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

}  // namespace vantrel::win32
