#include "gui/main_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "gui/frame_geometry.hpp"
#include "gui/info_dialog.hpp"
#include "gui/message_window.hpp"
#include "gui/port_watcher.hpp"
#include "gui/protocol_window.hpp"
#include "gui/station_window.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {

namespace {

// Designed sizes in pixels; the toolkit scales them for the screen.
constexpr int kClientWidth = 444;
constexpr int kPanelHeight = 201;
constexpr int kStatusHeight = 19;
constexpr int kBevelHeight = 10;
constexpr int kFileButtonGap = 8;  // between Update and File in file mode
// Notifications handled in one turn of the event loop before it repaints and reacts again.
constexpr int kPumpBatch = 16;
// The job's repeats, wait and time left: beside "Read info only", right-aligned under the bar.
const QRect kActivityGeometry{185, 166, 240, 20};
constexpr int kActivityRefreshMs = 500;
// The report window's designed client height, for placing the pair at start.
constexpr int kReportClientHeight = 141;

// A sunken line along the top edge of its area, separating the menu from the controls.
class TBevel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

template <class Widget, class... Args>
Widget* placed(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

TfrmMain::TfrmMain(MainWindowSetup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      controller_(std::make_unique<JobController>(*this, setup_.environment)) {
    setObjectName("frmMain");
    createComponents();
    FormCreate();
    createSecondaryWindows();
    controller_->notifications()->setWakeup([this] {
        // On the worker's thread, under the queue's lock: only post, by name, so that nothing
        // of ours crosses the threads but the queue itself.
        QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
    });
}

TfrmMain::~TfrmMain() {
    controller_.reset();
    setWaitCursor(false);
}

void TfrmMain::createComponents() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedSize(kClientWidth, kPanelHeight);
    setCentralWidget(Panel1);

    Label1 = placed<QLabel>(Panel1, "Label1", {16, 18, 0, 0}, caption::kComport);
    Label1->adjustSize();
    cbxPort = placed<QComboBox>(Panel1, "cbxPort", {96, 14, 329, 25});
    cbxPort->setEditable(true);  // any path will do, a simulator's pseudo-terminal included
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    // Enter in the port box starts the update, as a click on Update does.
    connect(cbxPort->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (btnProg->isEnabled()) btnProgClick();
    });
    ProgressBar1 = placed<QProgressBar>(Panel1, "ProgressBar1", {16, 57, 409, 33});
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    btnProg = placed<QPushButton>(Panel1, "btnProg", {50, 107, 141, 41}, caption::kUpdate);
    btnProg->setAutoDefault(true);  // Enter on the focused button clicks it
    btnCancel = placed<QPushButton>(Panel1, "btnCancel", {250, 107, 139, 41}, caption::kCancel);
    btnCancel->hide();
    btnClose = placed<QPushButton>(Panel1, "btnClose", {250, 107, 139, 41}, caption::kClose);
    btnFile = placed<QPushButton>(Panel1, "btnFile", {126, 107, 65, 41}, caption::kFile);
    Bevel1 = placed<TBevel>(Panel1, "Bevel1", {0, 0, kClientWidth, kBevelHeight});
    chkReadInfoOnly =
        placed<QCheckBox>(Panel1, "chkReadInfoOnly", {32, 168, 145, 17}, caption::kReadInfoOnly);
    lblActivity = placed<QLabel>(Panel1, "lblActivity", kActivityGeometry);
    lblActivity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    activityTimer_ = new QTimer(this);
    activityTimer_->setInterval(kActivityRefreshMs);
    connect(activityTimer_, &QTimer::timeout, this, [this] { refreshActivity(); });

    connect(btnProg, &QPushButton::clicked, this, [this] { btnProgClick(); });
    connect(btnFile, &QPushButton::clicked, this, [this] { btnFileClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    createMenu();

    StatusBar1 = statusBar();
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(kStatusHeight);
    StatusBar1->setSizeGripEnabled(false);
    statusText_ = new QLabel(StatusBar1);
    statusText_->setObjectName("statusText");
    // A long text is cut off at the edge instead of widening the window.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(statusText_, 1);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
}

void TfrmMain::createMenu() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    menInfo = MainMenu1->addMenu(caption::kInfoMenu);
    menInfo->setObjectName("menInfo");
    menInfoFirmware =
        menInfo->addAction(caption::kFirmwareItem, this, [this] { menInfoFirmwareClick(); });
    menInfoFirmware->setObjectName("menInfoFirmware");
    menInfoFile =
        menInfo->addAction(caption::kFileVersionItem, this, [this] { menInfoFileClick(); });
    menInfoFile->setObjectName("menInfoFile");
    menInfo
        ->addAction(caption::kStationItem, this,
                    [this] { openStation(this, setup_.portRoots, setup_.environment); })
        ->setObjectName("menStation");
    N1 = menInfo->addSeparator();
    N1->setObjectName("N1");
    menFileExit = menInfo->addAction(caption::kExitItem, this, [this] { menFileExitClick(); });
    menFileExit->setObjectName("menFileExit");
}

void TfrmMain::FormCreate() {
    setWindowTitle(kProgramTitle);
    menInfo->setTitle(caption::kInfoMenuVersioned);
    // The confirmation dialog's texts are fixed where it is built (confirm).
    OpenDialog1->setDirectory(QCoreApplication::applicationDirPath());
    start_ = startWindow(setup_.args, setup_.internalMode());
    chkReadInfoOnly->setChecked(false);
    chkReadInfoOnly->setVisible(start_.readInfoOnlyOffered);
    applyFileModeLayout();
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kPanelHeight + kStatusHeight);
    // Centred, and high enough on a short screen for the report window to fit below.
    const QMargins frame = knownFrameMargins(*this);
    const int reportHeight =
        start_.reportShown ? kReportClientHeight + frame.top() + frame.bottom() : 0;
    const ScreenRect place =
        placeMainWindow(availableArea(*this), width() + frame.left() + frame.right(),
                        height() + frame.top() + frame.bottom(), reportHeight);
    move(place.left, place.top);

    portWatcher_ = new PortWatcher(setup_.portRoots, this);
    connect(portWatcher_, &PortWatcher::portsChanged, this, [this] { portsChanged(); });
    fillPortList(portWatcher_->ports());
    if (cbxPort->count() > 0) cbxPort->setCurrentIndex(0);

    setStatus(start_.statusText);
    controller_->endJob();
}

void TfrmMain::applyFileModeLayout() {
    const bool fileMode = start_.fileMode;
    menInfoFile->setVisible(fileMode);
    btnFile->setVisible(fileMode);
    // In file mode Update and File share the place Update has alone otherwise.
    const int width = fileMode ? btnClose->width() / 2 : btnClose->width();
    btnProg->resize(width, btnProg->height());
    if (fileMode) {
        btnFile->setGeometry(btnProg->x() + btnProg->width() + kFileButtonGap, btnFile->y(), width,
                             btnFile->height());
    }
}

void TfrmMain::createSecondaryWindows() {
    frmInfo_ = new TfrmInfo(this);
    frmProtocol_ = new TfrmProtocol(this);
    frmMessage_ = new TfrmMessage(this);
}

void TfrmMain::fillPortList(const std::vector<std::string>& ports) {
    // The text stays: it is the port of a running job, or one the user typed.
    const QString text = cbxPort->currentText();
    cbxPort->clear();
    for (const auto& port : ports) cbxPort->addItem(QString::fromStdString(port));
    cbxPort->setEditText(text);
    cbxPort->lineEdit()->setPlaceholderText(ports.empty() ? QString::fromUtf8(kNoPortHint)
                                                          : QString());
}

// --- JobView -------------------------------------------------------------------------------

void TfrmMain::addReportLine(const std::string& line) {
    if (frmProtocol_) frmProtocol_->Add(line);
}

void TfrmMain::clearReport() {
    if (frmProtocol_) frmProtocol_->Clear();
}

void TfrmMain::setStatus(const std::string& text) {
    const QString shown = displayText(text);
    statusText_->setText(shown);
    // The bar shows its hint, so the text is its tooltip too.
    statusText_->setToolTip(shown);
    StatusBar1->setToolTip(shown);
}

void TfrmMain::showInfo(const std::string& text) {
    if (frmMessage_) {
        const QRect frame = frameGeometry();
        frmMessage_->showMsg(controller_->activity().messageText(text), frame.x(), frame.y(),
                             frame.width(), frame.height());
        return;
    }
    QMessageBox::information(nullptr, kProgramTitle,
                             displayText(controller_->activity().messageText(text)));
}

bool TfrmMain::confirm(const std::string& question) {
    QMessageBox box(QMessageBox::Question, caption::kConfirmTitle, displayText(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("confirmDialog");
    box.button(QMessageBox::Yes)->setText(caption::kYes);
    box.button(QMessageBox::No)->setText(caption::kNo);
    box.setDefaultButton(noIsDefault(question) ? QMessageBox::No : QMessageBox::Yes);
    // Closing the dialog counts as No.
    return box.exec() == QMessageBox::Yes;
}

void TfrmMain::setProgress(int percent) {
    ProgressBar1->setValue(percent);
}

void TfrmMain::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void TfrmMain::beep() {
    QApplication::beep();
}

void TfrmMain::setJobState(bool running) {
    btnProg->setEnabled(!running);
    // File and File version change the firmware the running worker reads.
    btnFile->setEnabled(!running);
    menInfoFile->setEnabled(!running);
    btnClose->setVisible(!running);
    btnCancel->setVisible(running);
    cbxPort->setEnabled(!running);
    setWaitCursor(running);
    jobState_ = running;
    if (running) {
        activityTimer_->start();
    } else {
        activityTimer_->stop();
    }
    refreshActivity();
}

void TfrmMain::startTimer(int ms, std::function<void()> fire) {
    // Precise: a coarse timer may fire up to 5 % early, and the wait is a minimum.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, fire = std::move(fire)] {
        if (controller_) fire();
    });
}

std::string TfrmMain::portText() const {
    return cbxPort->currentText().toStdString();
}

bool TfrmMain::readInfoOnlyTicked() const {
    return chkReadInfoOnly->isChecked();
}

void TfrmMain::jobFinished(int code) {
    emit jobEnded(code);
}

void TfrmMain::notifying(const Notification&) {
    refreshActivity();
}

void TfrmMain::refreshActivity() {
    lblActivity->setText(jobState_ ? QString::fromStdString(controller_->activityText(
                                         std::chrono::steady_clock::now()))
                                   : QString());
}

void TfrmMain::setWaitCursor(bool on) {
    // A repeat starts a job from the job state: one override at most, or it would stick.
    if (on == waitCursor_) return;
    waitCursor_ = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// --- events ----------------------------------------------------------------------------------

void TfrmMain::pumpNotifications() {
    // A message box runs its own event loop inside a handler; the outer pump carries on with
    // whatever arrives meanwhile once the box is closed, so the order is kept.
    if (!controller_ || pumping_) return;
    pumping_ = true;
    const bool more = controller_->pump(kPumpBatch) == kPumpBatch;
    pumping_ = false;
    // A burst of notifications is handled in short turns, so the window keeps repainting.
    if (more) QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
}

void TfrmMain::btnProgClick() {
    controller_->updateClicked();
}

void TfrmMain::btnFileClick() {
    startFromChosenFile(*controller_, [this] { return chooseFile(); });
}

void TfrmMain::btnCancelClick() {
    controller_->cancelClicked();
}

void TfrmMain::btnCloseClick() {
    close();
}

void TfrmMain::menFileExitClick() {
    close();
}

void TfrmMain::menInfoFirmwareClick() {
    const QRect frame = frameGeometry();
    frmInfo_->Execute(frame.x(), frame.y(), frame.height());
}

void TfrmMain::menInfoFileClick() {
    if (inspectChosenFile(*controller_, [this] { return chooseFile(); })) menInfoFirmwareClick();
}

std::string TfrmMain::chooseFile() {
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(OpenDialog1->selectedFiles().constFirst()).toStdString();
}

void TfrmMain::portsChanged() {
    fillPortList(portWatcher_->ports());
    // Offer the new list only to a user who is looking at the program and may pick a port.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!offerPortList(active, cbxPort->isEnabled())) return;
    cbxPort->hidePopup();
    cbxPort->update();
    cbxPort->showPopup();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!closeRequested(*controller_)) {
        event->ignore();
        return;
    }
    if (frmProtocol_) frmProtocol_->hide();
    event->accept();
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    keepReportDocked();
}

void TfrmMain::keepReportDocked() {
    if (frmProtocol_) frmProtocol_->dock(*this);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstShowDone_) return;
    firstShowDone_ = true;
    QTimer::singleShot(0, this, [this] { ApplicationEvents1Idle(); });
}

void TfrmMain::ApplicationEvents1Idle() {
    keepReportDocked();
    frmProtocol_->setVisible(start_.reportShown);
}

}  // namespace vantrel
