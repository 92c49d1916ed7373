#pragma once
// The firmware overview: one row per firmware header the program can install, the loaded or
// inspected file first.
#include <QDialog>
#include <QRect>
#include <vector>

#include "ui/firmware_overview.hpp"

class QPushButton;
class QTreeWidget;

namespace vantrel {

class TfrmInfo : public QDialog {
  public:
    explicit TfrmInfo(QWidget* parent);

    // Fills the rows, opens over the main window's top-left corner with its height, sizes the
    // columns and the width to the content, and shows the dialog modally.
    int Execute(int ALeft, int ATop, int AHeight);
    // The loaded or inspected file the next Execute lists first; none: the built-in images only.
    void showFile(SharedFirmware file) { file_ = std::move(file); }

    QTreeWidget* ListView1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    SharedFirmware file_;
    void place();
    void fillRows(const std::vector<OverviewRow>& rows);
    // Each column as wide as the wider of its header and its widest cell, plus 5; the client
    // width they need.
    int sizeColumns();

    // Where the last Execute put the dialog: its frame's left, top and height, its client width.
    QRect placement_;
};

}  // namespace vantrel
