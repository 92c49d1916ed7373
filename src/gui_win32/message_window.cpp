#include "gui_win32/message_window.hpp"

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kClass[] = L"VantrelMessage";
constexpr int kClientWidth = 435;
constexpr int kClientHeight = 101;
constexpr int kPanelHeight = 45;
constexpr int kButtonWidth = 93;
constexpr int kButtonHeight = 39;
constexpr int kMargin = 3;
constexpr int kFontPixels = 13;
// A dialog border without any border icons: OK is the only way out.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

}  // namespace

TfrmMessage::TfrmMessage(HWND mainWindow) : main_(mainWindow), scale_(scaleOf(mainWindow)) {
    registerClass(kClass, &windowProc<TfrmMessage>);
    hwnd_ = ::CreateWindowExW(kExStyle, kClass, widen(caption::kInformation).c_str(), kStyle, 0, 0,
                              100, 100, main_, nullptr, ::GetModuleHandleW(nullptr), this);
    font_ = makeFont(L"Tahoma", kFontPixels, scale_);
    Memo1 = ::CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 10,
        10, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    Button1 = ::CreateWindowExW(0, L"BUTTON", widen(caption::kOk).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                                hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

TfrmMessage::~TfrmMessage() {
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    const Scale now = scaleOf(main_);
    if (now.dpi() != scale_.dpi()) {
        scale_ = now;
        ::DeleteObject(font_);
        font_ = makeFont(L"Tahoma", kFontPixels, scale_);
        ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ::SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    const SIZE frame =
        frameSize(kStyle, kExStyle, false, scale_(kClientWidth), scale_(kClientHeight), scale_);
    setFrame(hwnd_, messageBoxFrame({x, y, w, h}, frame.cy));
    layout();
    ::SetWindowTextW(Memo1, L"");
    ::SetWindowTextW(Memo1, displayText(sMsg).c_str());
    done_ = false;
    runModal(hwnd_, main_, done_, [this](HWND box) {
        ::SetFocus(Button1);
        if (shown) shown(box);
    });
}

void TfrmMessage::layout() {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    const int panelTop = client.bottom - scale_(kPanelHeight);
    ::MoveWindow(Button1, scale_(kMargin), panelTop + scale_(kMargin), scale_(kButtonWidth),
                 scale_(kButtonHeight), TRUE);
    ::MoveWindow(Memo1, scale_(kMargin), scale_(kMargin), client.right - 2 * scale_(kMargin),
                 panelTop - 2 * scale_(kMargin), TRUE);
}

LRESULT TfrmMessage::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (waitCursorShown(message, lParam)) return TRUE;
    switch (message) {
        case WM_COMMAND:
            // Only OK closes the box; Esc arrives as IDCANCEL and does nothing.
            if (LOWORD(wParam) == IDOK) done_ = true;
            return 0;
        case WM_CLOSE:
            return 0;
        case WM_SIZE:
            layout();
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace vantrel::win32
