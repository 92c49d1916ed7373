#include "gui/protocol_window.hpp"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "gui/frame_geometry.hpp"
#include "ui/captions.hpp"

namespace vantrel {

namespace {

namespace report = layout::report;

}  // namespace

QRect dockedFrame(const QWidget& mainWindow, const QWidget& report) {
    return toQRect(
        dockedBelow(toScreenRect(mainWindow.frameGeometry()), report.frameGeometry().width(),
                    report::kClientHeight + knownFrameMargins(const_cast<QWidget&>(report)).top() +
                        knownFrameMargins(const_cast<QWidget&>(report)).bottom(),
                    availableArea(mainWindow)));
}

TfrmProtocol::TfrmProtocol(QWidget* mainWindow)
    // A window of its own, owned by the main window; no system menu, so no close button.
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowMinMaxButtonsHint) {
    setObjectName("frmProtocol");
    setWindowTitle(caption::kReport);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The user works in the main window: showing the report never takes the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setFont(fontOf(report::kFont));
    resize(report::kClientWidth, report::kClientHeight);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FormCreate(mainWindow);
}

void TfrmProtocol::FormCreate(QWidget* mainWindow) {
    // Only the width follows the main window, once; the height stays as designed.
    const QMargins frame = knownFrameMargins(*this);
    resize(mainWindow->frameGeometry().width() - frame.left() - frame.right(), height());
    dock(*mainWindow, true);
    Clear();
}

void TfrmProtocol::dock(const QWidget& mainWindow, bool resize) {
    const QRect frame = dockedFrame(mainWindow, *this);
    const QMargins margins = knownFrameMargins(*this);
    const int clientHeight = frame.height() - margins.top() - margins.bottom();
    if (resize && height() != clientHeight) QWidget::resize(width(), clientHeight);
    if (pos() != frame.topLeft()) move(frame.topLeft());
}

void TfrmProtocol::closeEvent(QCloseEvent* event) {
    // A window manager may add a close button anyway: the report stays where it is.
    event->ignore();
}

void TfrmProtocol::Add(const std::string& sLine) {
    Memo1->appendPlainText(QString::fromStdString(sLine));
    // The newest line stays in view, at the left edge where every line starts.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    Memo1->horizontalScrollBar()->setValue(0);
}

void TfrmProtocol::Clear() {
    Memo1->clear();
}

QStringList TfrmProtocol::lines() const {
    const QString text = Memo1->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

void TfrmProtocol::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Memo1->setGeometry(rect());
}

}  // namespace vantrel
