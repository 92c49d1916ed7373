#pragma once
// The report window: every line of the last update, time-stamped, docked below the main window.
// It has no close button; the main window decides when it is seen.
#include <QWidget>
#include <string>

class QPlainTextEdit;

namespace vantrel {

class TfrmProtocol : public QWidget {
  public:
    // Placed flush below `mainWindow`, with its left edge and width.
    explicit TfrmProtocol(QWidget* mainWindow);

    // Appends one finished line ("hh-nn-ss -> text") and keeps it in view.
    void Add(const std::string& sLine);
    void Clear();
    QStringList lines() const;

    QPlainTextEdit* Memo1 = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FormCreate(QWidget* mainWindow);
};

// Where the report window belongs: its top-left at the bottom-left of the main window's frame.
QPoint dockedBelow(const QWidget& mainWindow);

}  // namespace vantrel
