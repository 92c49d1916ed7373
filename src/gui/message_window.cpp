#include "gui/message_window.hpp"

#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/frame_geometry.hpp"
#include "ui/captions.hpp"

namespace vantrel {

namespace {

constexpr int kClientWidth = 435;
constexpr int kClientHeight = 101;
constexpr int kPanelHeight = 45;
constexpr int kButtonWidth = 93;
constexpr int kButtonHeight = 39;
constexpr int kMargin = 3;  // around the button and the text
constexpr int kFontPixels = 13;

}  // namespace

QString displayText(const std::string& text) {
    return QString::fromStdString(text).replace("\r\n", "\n");
}

TfrmMessage::TfrmMessage(QWidget* parent)
    // A dialog border without any border icons: OK is the only way out.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmMessage");
    setWindowTitle(caption::kInformation);
    QFont boxFont("Tahoma");
    boxFont.setPixelSize(kFontPixels);
    setFont(boxFont);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Button1 = new QPushButton(caption::kOk, Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(kMargin, kMargin, kButtonWidth, kButtonHeight);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    setFixedSize(kClientWidth, kClientHeight);
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    over_ = QRect(x, y, w, h);
    place();
    Memo1->clear();
    Memo1->setPlainText(displayText(sMsg));
    Button1->setFocus();
    exec();
}

void TfrmMessage::place() {
    const QMargins frame = knownFrameMargins(*this);
    const int height = kClientHeight + frame.top() + frame.bottom();
    setFixedFrameGeometry(*this, toQRect(messageBoxFrame(toScreenRect(over_), height)));
}

void TfrmMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Some window managers tell the frame's size only now.
    if (over_.isValid()) place();
}

void TfrmMessage::reject() {
    // Esc and the window manager's close: the box closes only by OK.
}

void TfrmMessage::Button1Click() {
    accept();
}

void TfrmMessage::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    Memo1->setGeometry(kMargin, kMargin, width() - 2 * kMargin,
                       height() - kPanelHeight - 2 * kMargin);
}

}  // namespace vantrel
