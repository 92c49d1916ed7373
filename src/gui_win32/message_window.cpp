#include "gui_win32/message_window.hpp"

#include "gui_win32/wide.hpp"
#include "ui/captions.hpp"

namespace vantrel::win32 {

namespace {

namespace box = layout::message_box;

constexpr wchar_t kClass[] = L"VantrelMessage";
// A dialog border without any border icons: OK is the only way out.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;

}  // namespace

TfrmMessage::TfrmMessage(HWND mainWindow)
    : ModalBox(mainWindow, kClass, caption::kInformation, kStyle, box::kFont) {
    Memo1 = addControl(0, L"EDIT", L"", WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                       WS_EX_CLIENTEDGE);
    Button1 = addControl(IDOK, L"BUTTON", widen(box::kOk.withKey),
                         WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    followMainWindowScale();
    const ScreenRect over{x, y, w, h};
    const ScreenRect work = workAreaOf(main_);
    const SIZE frame = frameFor(0, 0);
    // The text is wrapped at the box's width without a scroll bar; its lines give the height.
    ::ShowScrollBar(Memo1, SB_VERT, FALSE);
    setFrame(hwnd_, messageBoxFrame(over, frame.cy + scale_(box::kClientHeight), work));
    layout();
    ::SetWindowTextW(Memo1, L"");
    ::SetWindowTextW(Memo1, displayText(sMsg).c_str());
    const int client = box::clientHeightFor(textHeight(), work.height - frame.cy, scale_);
    setFrame(hwnd_, messageBoxFrame(over, frame.cy + client, work));
    layout();
    // Only a text taller than the screen allows scrolls.
    RECT memo{};
    ::GetWindowRect(Memo1, &memo);
    ::ShowScrollBar(Memo1, SB_VERT, textHeight() > memo.bottom - memo.top);
    runModal(Button1);
}

int TfrmMessage::textHeight() const {
    const auto lines = static_cast<int>(::SendMessageW(Memo1, EM_GETLINECOUNT, 0, 0));
    RECT formatting{};
    ::SendMessageW(Memo1, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formatting));
    RECT window{};
    ::GetWindowRect(Memo1, &window);
    // Border and inner margins: what the box has beside its formatting rectangle.
    const int around = (window.bottom - window.top) - (formatting.bottom - formatting.top);
    return lines * lineHeight(Memo1, font_) + around;
}

void TfrmMessage::layout() {
    if (!Memo1 || !Button1) return;
    RECT client;
    ::GetClientRect(hwnd_, &client);
    const int panelTop = client.bottom - scale_(box::kPanelHeight);
    placeInPanel(Button1, box::kButton, panelTop, scale_);
    const int margin = scale_(box::kMargin);
    ::MoveWindow(Memo1, margin, margin, client.right - 2 * margin, panelTop - 2 * margin, TRUE);
}

}  // namespace vantrel::win32
