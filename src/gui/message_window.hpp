#pragma once
// The message box of a job: one message over the lower part of the main window, until OK.
#include <QDialog>
#include <QMessageBox>
#include <QRect>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class TfrmMessage : public QDialog {
  public:
    explicit TfrmMessage(QWidget* parent);

    // Shows sMsg modally over the rectangle x, y, w, h (the main window's frame): 10 inside
    // its left and right edges, the bottom edge 10 above its bottom edge, at least as high as
    // designed and as high as the whole text needs (up to the screen; then the text scrolls).
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);

    QWidget* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Does nothing: Esc does not close the box.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Button1Click();
    // Grown to show the whole text (up to the screen's height), over the last rectangle.
    void place();
    // The text box's height that shows its whole text at `memoWidth`, frame included.
    int textHeight(int memoWidth) const;

    QRect over_;  // the rectangle of the last showMsg
};

// A job's text as a window shows it: "\r\n" is one line break, and nothing else in it acts on
// the window (ui/shown_text.hpp). Labels and boxes that show it take it as plain text, never as
// rich text: a file named "<h1>...</h1>" shows its name.
QString displayText(const std::string& text);

// A message box over `parent` with `text` as plain text.
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text);

// The confirmation question over `parent`: "Yes" and "No" captions, No the default where Yes
// can lose something. True for Yes; closing the dialog counts as No.
bool askYesNo(QWidget* parent, const std::string& question);

}  // namespace vantrel
