#include "gui/main_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

#include "gui/frame_geometry.hpp"
#include "gui/info_dialog.hpp"
#include "gui/message_window.hpp"
#include "gui/port_watcher.hpp"
#include "gui/protocol_window.hpp"
#include "gui/station_window.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"
#include "ui/file_choice.hpp"
#include "ui/recent_ports.hpp"
#include "ui/texts.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {

namespace {

namespace main = layout::main_window;

// A sunken line along the top edge of its area, separating the menu from the controls.
class TBevel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // The dark row at y = 0 and the light row at y = 1 together give the sunken look, so the box
    // needs a height of at least 2 pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// Builds a named child at a fixed place. The parent goes last because Qt widget constructors take
// it there: placed<QLabel>(Panel1, "Label1", box, text) becomes new QLabel(text, Panel1), and with
// no extra arguments it is just Widget(parent). The parent owns the result.
template <class Widget, class... Args>
Widget* placed(QWidget* parent, const char* name, const layout::Box& box, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    widget->setGeometry(toQRect(box));
    return widget;
}

// Reading and writing share this key; names stored under another key would no longer be found.
constexpr const char* kRecentPortsKey = "recentPorts";

// Without a settings file the list starts empty. A missing file or key gives an empty string list
// too, and whatever was stored passes through recentPortsFromStore before the window uses it.
std::vector<std::string> readRecentPorts(const std::string& file) {
    if (file.empty()) return {};
    std::vector<std::string> stored;
    const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    for (const QString& name : settings.value(kRecentPortsKey).toStringList())
        stored.push_back(name.toStdString());
    return recentPortsFromStore(stored);
}

// Replaces the whole stored list, so the caller passes the complete one. The settings object
// writes its changes out when it is destroyed at the end of the function.
void writeRecentPorts(const std::string& file, const std::vector<std::string>& recent) {
    if (file.empty()) return;
    QStringList names;
    for (const auto& name : recent) names << QString::fromStdString(name);
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    settings.setValue(kRecentPortsKey, names);
}

}  // namespace

TfrmMain::TfrmMain(MainWindowSetup setup)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      logic_(std::make_unique<MainWindowLogic>(
          *this, MainWindowLogic::Setup{setup_.args, setup_.internalMode(), setup_.signature,
                                        setup_.environment, setup_.portCheck})) {
    setObjectName("frmMain");
    createComponents();
    FormCreate();
    createSecondaryWindows();
    controller().notifications()->setWakeup([this] {
        // On the worker's thread, under the queue's lock: only post, by name, so that nothing
        // of ours crosses the threads but the queue itself.
        QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
    });
}

TfrmMain::~TfrmMain() {
    logic_.reset();
    setWaitCursor(false);
}

void TfrmMain::createComponents() {
    setFont(fontOf(main::kFont));
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedSize(main::kClientWidth, main::kPanelHeight);
    setCentralWidget(Panel1);

    Label1 = placed<QLabel>(Panel1, "Label1", main::kComportLabel, main::kComport.withKey);
    cbxPort = placed<QComboBox>(Panel1, "cbxPort", main::kPortBox);
    Label1->setBuddy(cbxPort);
    cbxPort->setEditable(true);  // any path will do, a simulator's pseudo-terminal included
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    // Enter in the port box starts the update, as a click on Update does.
    connect(cbxPort->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (logic_->controls().update) btnProgClick();
    });
    ProgressBar1 = placed<QProgressBar>(Panel1, "ProgressBar1", main::kProgressBar);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    btnProg =
        placed<QPushButton>(Panel1, "btnProg", main::updateButton(false), main::kUpdate.withKey);
    btnProg->setAutoDefault(true);  // Enter on the focused button clicks it
    btnCancel = placed<QPushButton>(Panel1, "btnCancel", main::kCancelClose, main::kCancel.withKey);
    btnCancel->hide();
    btnClose = placed<QPushButton>(Panel1, "btnClose", main::kCancelClose, main::kClose.withKey);
    btnFile = placed<QPushButton>(Panel1, "btnFile", main::fileButton(), main::kFile.withKey);
    Bevel1 = placed<TBevel>(Panel1, "Bevel1", main::kBevel);
    chkReadInfoOnly = placed<QCheckBox>(Panel1, "chkReadInfoOnly", main::kReadInfoOnly,
                                        main::kReadInfoOnlyCaption.withKey);
    chkAllowOlder = placed<QCheckBox>(Panel1, "chkAllowOlder", main::kAllowOlder,
                                      main::kAllowOlderCaption.withKey);
    lblActivity = placed<QLabel>(Panel1, "lblActivity", main::kActivity);
    lblActivity->setFont(fontOf(main::kActivityFont));
    lblActivity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    activityTimer_ = new QTimer(this);
    activityTimer_->setInterval(kActivityRefreshMs);
    connect(activityTimer_, &QTimer::timeout, this, [this] { refreshActivity(); });

    connect(btnProg, &QPushButton::clicked, this, [this] { btnProgClick(); });
    connect(btnFile, &QPushButton::clicked, this, [this] { btnFileClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // Esc stops a running job as Cancel does; idle, it does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (logic_->controls().cancel) btnCancelClick();
    });

    createMenu();

    StatusBar1 = statusBar();
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(main::kStatusHeight);
    StatusBar1->setSizeGripEnabled(false);
    statusText_ = new QLabel(StatusBar1);
    statusText_->setObjectName("statusText");
    statusText_->setTextFormat(Qt::PlainText);
    // A long text is cut off at the edge instead of widening the window.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(statusText_, 1);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters({file_choice::kFirmwareFiles, file_choice::kAllFiles});
}

void TfrmMain::createMenu() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    menInfo = MainMenu1->addMenu(caption::kInfoMenu);
    menInfo->setObjectName("menInfo");
    menInfoFirmware =
        menInfo->addAction(main::kFirmwareItem.withKey, this, [this] { menInfoFirmwareClick(); });
    menInfoFirmware->setObjectName("menInfoFirmware");
    menInfoFile =
        menInfo->addAction(main::kFileVersionItem.withKey, this, [this] { menInfoFileClick(); });
    menInfoFile->setObjectName("menInfoFile");
    menInfo
        ->addAction(main::kStationItem.withKey, this,
                    [this] {
                        openStation(this, setup_.portRoots, setup_.environment,
                                    controller().options(), controller().firmwareShelf());
                    })
        ->setObjectName("menStation");
    N1 = menInfo->addSeparator();
    N1->setObjectName("N1");
    menFileExit = menInfo->addAction(main::kExitItem.withKey, this, [this] { menFileExitClick(); });
    menFileExit->setObjectName("menFileExit");
}

void TfrmMain::FormCreate() {
    setWindowTitle(kProgramTitle);
    menInfo->setTitle(main::kInfoMenu.withKey);
    // The confirmation dialog's texts are fixed where it is built (confirm).
    OpenDialog1->setDirectory(QDir::currentPath());
    const MainControls offered = logic_->controls();
    chkReadInfoOnly->setChecked(false);
    chkReadInfoOnly->setVisible(offered.readInfoOnlyShown);
    chkAllowOlder->setChecked(false);
    chkAllowOlder->setVisible(offered.readInfoOnlyShown);
    applyFileModeLayout();
    setFixedSize(main::kClientWidth,
                 menuBar()->sizeHint().height() + main::kPanelHeight + main::kStatusHeight);
    // Centred, and high enough on a short screen for the report window to fit below.
    const QMargins frame = knownFrameMargins(*this);
    const int reportHeight = logic_->start().reportShown
                                 ? layout::report::kClientHeight + frame.top() + frame.bottom()
                                 : 0;
    const ScreenRect place =
        placeMainWindow(availableArea(*this), width() + frame.left() + frame.right(),
                        height() + frame.top() + frame.bottom(), reportHeight);
    move(place.left, place.top);

    portWatcher_ = new PortWatcher(setup_.portRoots, this);
    connect(portWatcher_, &PortWatcher::portsChanged, this, [this] { portsChanged(); });
    recentPorts_ = readRecentPorts(setup_.settingsFile);
    fillPortList(portWatcher_->ports());
    if (cbxPort->count() > 0) cbxPort->setCurrentIndex(0);

    setStatus(logic_->start().statusText);
    controller().endJob();
}

void TfrmMain::applyFileModeLayout() {
    const bool fileMode = logic_->controls().fileShown;
    menInfoFile->setVisible(fileMode);
    btnFile->setVisible(fileMode);
    btnProg->setGeometry(toQRect(main::updateButton(fileMode)));
    btnFile->setGeometry(toQRect(main::fileButton()));
}

// These pointers are null until here, while FormCreate already drives the view. That is why the
// report and message methods check them first. The main window is the parent and deletes all
// three.
void TfrmMain::createSecondaryWindows() {
    frmInfo_ = new TfrmInfo(this);
    frmProtocol_ = new TfrmProtocol(this);
    frmMessage_ = new TfrmMessage(this);
}

// The settings object is made only to ask for its path; no value is set through it.
std::string programSettingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Brennet", "vantrel-update-gui")
        .fileName()
        .toStdString();
}

void TfrmMain::rememberTypedPort(int code) {
    const auto recent = rememberPortAfterJob(recentPorts_, portText(), usbPorts_, code);
    if (recent == recentPorts_) return;
    recentPorts_ = recent;
    writeRecentPorts(setup_.settingsFile, recentPorts_);
    fillPortList(usbPorts_);
}

void TfrmMain::fillPortList(const std::vector<std::string>& ports) {
    // The text stays: it is the port of a running job, or one the user typed.
    const QString text = cbxPort->currentText();
    // Kept apart from the box entries, which also hold typed names: portsChanged needs the
    // detected ports alone to compare old with new.
    usbPorts_ = ports;
    cbxPort->clear();
    for (const auto& port : portBoxItems(ports, recentPorts_))
        cbxPort->addItem(QString::fromStdString(port));
    cbxPort->setEditText(text);
    // The hint depends on the detected ports, not on the entries, so it is set even when
    // remembered names are listed. Qt shows it only while the text is empty.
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
    const QString tip = Qt::convertFromPlainText(shown, Qt::WhiteSpaceNoWrap);
    statusText_->setToolTip(tip);
    StatusBar1->setToolTip(tip);
}

void TfrmMain::showInfo(const std::string& text) {
    if (frmMessage_) {
        const QRect frame = frameGeometry();
        frmMessage_->showMsg(controller().activity().messageText(text), frame.x(), frame.y(),
                             frame.width(), frame.height());
        return;
    }
    showMessageBox(nullptr, QMessageBox::Information, controller().activity().messageText(text));
}

// A refusal in the platform's warning box, not in the job's message box: nothing was started.
void TfrmMain::showWarning(const std::string& text) {
    QMessageBox::warning(this, kProgramTitle, displayText(text));
}

void TfrmMain::ask(const std::string& question, std::function<void(bool)> answer) {
    answer(askYesNo(this, question));
}

void TfrmMain::setProgress(int percent) {
    ProgressBar1->setValue(percent);
}

void TfrmMain::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(captionWithProgress(title)));
}

void TfrmMain::beep() {
    QApplication::beep();
}

void TfrmMain::setJobState(bool) {
    drawControls();
}

void TfrmMain::drawControls() {
    const MainControls c = logic_->controls();
    btnProg->setEnabled(c.update);
    btnFile->setEnabled(c.file);
    menInfoFile->setEnabled(c.file);
    btnClose->setVisible(!c.cancel);
    btnCancel->setVisible(c.cancel);
    cbxPort->setEnabled(c.portBox);
    setWaitCursor(c.waitCursor);
    if (c.activity) {
        activityTimer_->start();
    } else {
        activityTimer_->stop();
    }
    refreshActivity();
}

void TfrmMain::startTimer(int ms, std::function<void()> fire) {
    // Precise: a coarse timer may fire up to 5 % early, and the wait is a minimum.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, fire = std::move(fire)] {
        if (logic_) fire();
    });
}

std::string TfrmMain::portText() const {
    return cbxPort->currentText().toStdString();
}

bool TfrmMain::readInfoOnlyTicked() const {
    return chkReadInfoOnly->isChecked();
}

bool TfrmMain::allowOlderTicked() const {
    return chkAllowOlder->isChecked();
}

void TfrmMain::jobFinished(int code) {
    rememberTypedPort(code);
    emit jobEnded(code);
}

void TfrmMain::notifying(const Notification&) {
    refreshActivity();
}

void TfrmMain::refreshActivity() {
    lblActivity->setText(
        logic_->controls().activity
            ? QString::fromStdString(controller().activityText(std::chrono::steady_clock::now()))
            : QString());
}

void TfrmMain::setWaitCursor(bool on) {
    // A repeat starts a job from the job state: one override at most, or it would stick.
    if (on == waitCursor_) return;
    // Qt stacks override cursors. With this flag the calls true, true, false push one and pop one;
    // without it the wait cursor would remain after the job.
    waitCursor_ = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// --- events ----------------------------------------------------------------------------------

void TfrmMain::pumpNotifications() {
    // A burst of notifications is handled in short turns, so the window keeps repainting.
    if (logic_ && logic_->pumpTurn())
        QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
}

void TfrmMain::btnProgClick() {
    controller().updateClicked();
}

void TfrmMain::btnFileClick() {
    startFromChosenFiles(controller(), [this] { return chooseFiles(); });
}

void TfrmMain::btnCancelClick() {
    controller().cancelClicked();
}

void TfrmMain::btnCloseClick() {
    close();
}

void TfrmMain::menFileExitClick() {
    // Exit takes the same way as the Close button, through closeEvent and its checks.
    close();
}

void TfrmMain::menInfoFirmwareClick() {
    const QRect frame = frameGeometry();
    frmInfo_->showFile(controller().overviewFile());
    frmInfo_->Execute(frame.x(), frame.y(), frame.height());
}

void TfrmMain::menInfoFileClick() {
    if (inspectChosenFile(controller(), [this] { return chooseFile(); })) menInfoFirmwareClick();
}

std::string TfrmMain::chooseFile() {
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(OpenDialog1->selectedFiles().constFirst()).toStdString();
}

std::vector<std::string> TfrmMain::chooseFiles() {
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> paths;
    if (OpenDialog1->exec() != QDialog::Accepted) return paths;
    for (const QString& file : OpenDialog1->selectedFiles())
        paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}

std::vector<std::string> TfrmMain::listedPorts() const {
    return usbPorts_;
}

void TfrmMain::portsChanged() {
    const std::vector<std::string> before = listedPorts();
    const std::vector<std::string> now = portWatcher_->ports();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const PortBoxChange change = logic_->portsChanged(before, now, portText(), active);
    fillPortList(now);
    cbxPort->setEditText(QString::fromStdString(change.text));
    cbxPort->hidePopup();
    if (!change.offerList) return;
    cbxPort->update();
    cbxPort->showPopup();
}

void TfrmMain::endOnSignal() {
    // Set before any close(), because closeEvent runs inside that call and reads the flag to skip
    // the question.
    endingOnSignal_ = true;
    auto* station = findChild<TfrmStation*>("frmStation");
    if (station && station->isVisible()) {
        station->endOnSignal();
        // Still visible means the station is waiting for its jobs, so the main window closes
        // later, on closedForGood. If it closed at once, or none was open, the call at the end
        // closes the window now.
        if (station->isVisible()) {
            connect(station, &TfrmStation::closedForGood, this, &QWidget::close,
                    Qt::SingleShotConnection);
            return;
        }
    }
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    auto* station = findChild<TfrmStation*>("frmStation");
    StationAtClose atClose;
    atClose.open = station && station->isVisible();
    atClose.stillOpen = atClose.open && !station->close();
    atClose.closingForJobs = atClose.stillOpen && station->closingForJobs();
    // A Yes that comes later closes the window as the user would.
    const auto closeLater = [window = QPointer<TfrmMain>(this)] {
        if (window) QTimer::singleShot(0, window, [window] { window->close(); });
    };
    switch (logic_->closeAsked(atClose, endingOnSignal_, closeLater)) {
        case MainClose::afterStation:
            connect(station, &TfrmStation::closedForGood, this, &QWidget::close,
                    Qt::SingleShotConnection);
            event->ignore();
            return;
        case MainClose::stay:
            event->ignore();
            return;
        case MainClose::now:
            break;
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
    // Show events come again, for instance after the window was hidden, but the report window is
    // set up only once; later shows must not undo what the user did with it.
    if (firstShowDone_) return;
    firstShowDone_ = true;
    // A zero delay runs this from the event loop after the current show event is finished, when
    // construction is long complete.
    QTimer::singleShot(0, this, [this] { ApplicationEvents1Idle(); });
}

void TfrmMain::ApplicationEvents1Idle() {
    frmProtocol_->dock(*this, true);
    frmProtocol_->setVisible(logic_->start().reportShown);
    placeAgainWhenFramed(*frmProtocol_, {this, frmProtocol_},
                         [this] { frmProtocol_->dock(*this, true); });
}

}  // namespace vantrel
