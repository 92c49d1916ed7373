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
    // Below `mainWindow`; does nothing if it is there. `resize`: also its height, the designed
    // one cut to the screen's room there (else the user's size stays).
    void dock(const QWidget& mainWindow, bool resize = false);

    QPlainTextEdit* Memo1 = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate(QWidget* mainWindow);
};

// Where the report window belongs: flush below the main window's frame, as high as the screen
// lets it be there.
QRect dockedFrame(const QWidget& mainWindow, const QWidget& report);

}  // namespace vantrel
