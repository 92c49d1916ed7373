#pragma once
// The message box of a job: one message over the lower part of the main window, until OK.
// Neither Esc nor a close button ends it.
#include <windows.h>

#include <string>

#include "gui_win32/window_kit.hpp"

namespace vantrel::win32 {

class TfrmMessage : public ModalBox {
  public:
    explicit TfrmMessage(HWND mainWindow);

    // Shows sMsg modally over the rectangle x, y, w, h (the main window's frame): 10 inside its
    // left, right and bottom edges, at least as high as designed and as high as the whole text
    // needs (up to the screen; only then with a scroll bar). Returns when OK is pressed.
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);

    HWND memo() const { return Memo1; }
    HWND okButton() const { return Button1; }
    // The text box's height that shows its whole text at its present width, frame included.
    int textHeight() const;

  private:
    void layout() override;
    bool closes(int command) const override { return command == IDOK; }

    HWND Memo1 = nullptr;
    HWND Button1 = nullptr;
};

}  // namespace vantrel::win32
