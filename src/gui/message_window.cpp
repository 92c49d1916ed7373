#include "gui/message_window.hpp"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <cmath>

#include "gui/frame_geometry.hpp"
#include "ui/captions.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "ui/window_layout.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {

namespace {

namespace box = layout::message_box;

int designed(int pixels) {
    return pixels;  // Qt scales logical pixels for the screen itself
}

}  // namespace

QString displayText(const std::string& text) {
    return QString::fromStdString(shownText(text, LineBreaks::kept)).replace("\r\n", "\n");
}

void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, kProgramTitle, displayText(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool askYesNo(QWidget* parent, const std::string& question) {
    QMessageBox box(QMessageBox::Question, caption::kConfirmTitle, displayText(question),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("confirmDialog");
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(caption::kYes);
    box.button(QMessageBox::No)->setText(caption::kNo);
    box.setDefaultButton(noIsDefault(question) ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

TfrmMessage::TfrmMessage(QWidget* parent)
    // A dialog border without any border icons: OK is the only way out.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmMessage");
    setWindowTitle(caption::kInformation);
    setFont(fontOf(box::kFont));

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Button1 = new QPushButton(box::kOk.withKey, Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(box::kButton.left, box::kButton.top, box::kButton.width,
                         box::kButton.height);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    setFixedSize(box::kClientWidth, box::kClientHeight);
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    over_ = QRect(x, y, w, h);
    Memo1->clear();
    Memo1->setPlainText(displayText(sMsg));
    place();
    Button1->setFocus();
    exec();
}

int TfrmMessage::textHeight(int memoWidth) const {
    // The text laid out as the text box lays it out: wrapped at its width inside its frame.
    const int frame = Memo1->frameWidth();
    QTextDocument document;
    document.setDefaultFont(Memo1->font());
    document.setDocumentMargin(Memo1->document()->documentMargin());
    document.setPlainText(Memo1->toPlainText());
    document.setTextWidth(memoWidth - 2 * frame);
    // The text box spaces its lines a little apart from the document: one line to spare.
    return static_cast<int>(std::ceil(document.size().height())) + 2 * frame +
           Memo1->fontMetrics().lineSpacing();
}

void TfrmMessage::place() {
    const QMargins frame = knownFrameMargins(*this);
    const ScreenRect work = availableArea(*this);
    const ScreenRect over = toScreenRect(over_);
    const int clientWidth = messageBoxFrame(over, 0, work).width - frame.left() - frame.right();
    const int maxClient = work.height - frame.top() - frame.bottom();
    const int client =
        box::clientHeightFor(textHeight(clientWidth - 2 * box::kMargin), maxClient, designed);
    setFixedFrameGeometry(
        *this, toQRect(messageBoxFrame(over, client + frame.top() + frame.bottom(), work)));
}

void TfrmMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Some window managers tell the frame's size only now, or some moments later.
    if (!over_.isValid()) return;
    place();
    placeAgainWhenFramed(*this, {this}, [this] { place(); });
}

void TfrmMessage::reject() {
    // Esc: the box closes only by OK.
}

void TfrmMessage::closeEvent(QCloseEvent* event) {
    // The box asks for no close button, but some window managers draw one anyway; pressing it
    // does what OK does rather than nothing.
    if (event->spontaneous()) {
        Button1Click();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmMessage::Button1Click() {
    accept();
}

void TfrmMessage::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, height() - box::kPanelHeight, width(), box::kPanelHeight);
    Memo1->setGeometry(box::kMargin, box::kMargin, width() - 2 * box::kMargin,
                       height() - box::kPanelHeight - 2 * box::kMargin);
}

}  // namespace vantrel
