#include "gui/station_window.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/message_window.hpp"
#include "gui/port_watcher.hpp"
#include "ui/captions.hpp"
#include "ui/docking.hpp"
#include "ui/file_choice.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"
#include "ui/window_layout.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {

namespace {

constexpr int kPumpBatch = 64;          // notifications per row and turn of the event loop
constexpr int kTimesIntervalMs = 1000;  // the time left is redrawn this often
// Given ports are not in the USB port list: their presence is looked at this often.
constexpr int kPresenceIntervalMs = 1000;
constexpr int kMessageRowOffset = 1;  // a row's message sits on the grid line below it
constexpr int kGridLinesPerRow = 2;
// Small enough for a 1280-pixel screen at 150 % (the rows' texts wrap to fit, never the
// buttons off the edge).
constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 300;
// The time-left column keeps this text's width and wraps what is longer ("waiting for the
// logger to restart, 0:06 left") onto more lines.
constexpr const char* kTimeLeftWidthText = "to restart, 0:06 left";
constexpr int kTimeLeftColumn = 4;
constexpr int kReportWidth = 600;  // a row's report window, as first opened
constexpr int kReportHeight = 300;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString colourStyle(RowState state) {
    return QString("color: #%1; font-weight: bold;")
        .arg(rowStateColour(state), 6, 16, QLatin1Char('0'));
}

}  // namespace

TfrmStation::TfrmStation(StationWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window), setup_(std::move(setup)) {
    setObjectName("frmStation");
    setWindowTitle(caption::kStationTitle);
    setAttribute(Qt::WA_DeleteOnClose, false);
    createControls();
    StationSetup stationSetup = StationSetup::from(setup_.options, setup_.programOptions,
                                                   setup_.environment, setup_.settleMs);
    stationSetup.firmware = setup_.firmware;
    stationSetup.givenPortPresent = setup_.givenPortPresent;
    // Called on a worker's thread: the rows are handled on the window's.
    stationSetup.wakeup = [this] {
        QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
    };
    station_ = std::make_unique<Station>(*this, std::move(stationSetup));
    drawControls();
    edtLog->setText(q(station_->logPath()));

    portWatcher_ = new PortWatcher(setup_.portRoots, this);
    connect(portWatcher_, &PortWatcher::portsChanged, this,
            [this] { station_->portsPresent(portWatcher_->ports()); });
    station_->open(portWatcher_->ports());
    auto* presence = new QTimer(this);
    presence->setInterval(kPresenceIntervalMs);
    connect(presence, &QTimer::timeout, this,
            [this] { station_->portsPresent(portWatcher_->ports()); });
    presence->start();
}

// The station first: its jobs are told to stop and its queues closed while the rows still exist.
TfrmStation::~TfrmStation() {
    station_.reset();
}

void TfrmStation::createControls() {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    createActions(*layout);
    createLogLine(*layout);
    createRowsArea(*layout);
    timesTimer_ = new QTimer(this);
    timesTimer_->setInterval(kTimesIntervalMs);
    connect(timesTimer_, &QTimer::timeout, this, [this] { refreshTimes(); });
}

// The buttons for every row, the counters, and the two choices on a line of their own.
void TfrmStation::createActions(QVBoxLayout& layout) {
    auto* actions = new QHBoxLayout;
    btnUpdateAll = new QPushButton(layout::station::kUpdateAll.withKey, this);
    btnUpdateAll->setObjectName("btnUpdateAll");
    connect(btnUpdateAll, &QPushButton::clicked, this, [this] { station_->updateAllClicked(); });
    btnCancelAll = new QPushButton(layout::station::kCancelAll.withKey, this);
    btnCancelAll->setObjectName("btnCancelAll");
    connect(btnCancelAll, &QPushButton::clicked, this, [this] { station_->cancelAllClicked(); });
    btnFile = new QPushButton(layout::station::kFile.withKey, this);
    btnFile->setObjectName("btnFile");
    connect(btnFile, &QPushButton::clicked, this, [this] { btnFileClick(); });
    chkAuto = new QCheckBox(layout::station::kAutoUpdate.withKey, this);
    chkAuto->setObjectName("chkAuto");
    connect(chkAuto, &QCheckBox::toggled, this, [this](bool on) {
        station_->setAutoUpdate(on);
        drawControls();
    });
    chkOnlyOutdated = new QCheckBox(layout::station::kOnlyOutdated.withKey, this);
    chkOnlyOutdated->setObjectName("chkOnlyOutdated");
    connect(chkOnlyOutdated, &QCheckBox::toggled, this, [this](bool on) {
        station_->setOnlyOutdated(on);
        drawControls();
    });
    lblCounters = new QLabel(this);
    lblCounters->setObjectName("lblCounters");
    actions->addWidget(btnUpdateAll);
    actions->addWidget(btnCancelAll);
    actions->addWidget(btnFile);
    actions->addStretch(1);
    actions->addWidget(lblCounters);
    layout.addLayout(actions);
    // The two choices on a line of their own: beside the buttons they would make the window
    // wider than a 1280-pixel screen at 150 %.
    auto* choices = new QHBoxLayout;
    choices->addWidget(chkAuto);
    choices->addSpacing(12);
    choices->addWidget(chkOnlyOutdated);
    choices->addSpacing(12);
    lblNextFirmware = new QLabel(this);
    lblNextFirmware->setObjectName("lblNextFirmware");
    lblNextFirmware->setTextFormat(Qt::PlainText);
    // A long path takes the room there is, never widens the window.
    lblNextFirmware->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    choices->addWidget(lblNextFirmware, 1);
    layout.addLayout(choices);
}

// The log file's line, and its problem below it while it has one.
void TfrmStation::createLogLine(QVBoxLayout& layout) {
    auto* logLine = new QHBoxLayout;
    auto* logLabel = new QLabel(layout::station::kLog.withKey, this);
    edtLog = new QLineEdit(this);
    edtLog->setObjectName("edtLog");
    edtLog->setReadOnly(true);
    edtLog->setPlaceholderText(caption::kNoLog);
    edtLog->setAccessibleName(caption::kLog);
    logLabel->setBuddy(edtLog);
    btnLog = new QPushButton(layout::station::kChooseLog.withKey, this);
    btnLog->setObjectName("btnLog");
    btnLog->setAccessibleName(QString(caption::kLog) + " " + caption::kChooseLog);
    connect(btnLog, &QPushButton::clicked, this, [this] { chooseLog(); });
    logLine->addWidget(logLabel);
    logLine->addWidget(edtLog, 1);
    logLine->addWidget(btnLog);
    layout.addLayout(logLine);
    createPortLine(&layout);
    lblLogProblem = new QLabel(this);
    lblLogProblem->setObjectName("lblLogProblem");
    lblLogProblem->setTextFormat(Qt::PlainText);
    lblLogProblem->setStyleSheet(colourStyle(RowState::failed));
    lblLogProblem->setWordWrap(true);
    lblLogProblem->hide();
    layout.addWidget(lblLogProblem);
}

// The rows' grid under its column headers, scrolled when the window is too small for it.
void TfrmStation::createRowsArea(QVBoxLayout& layout) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // No Tab stop of its own, where nothing would show the focus: Tab goes to the rows' buttons,
    // and the area scrolls to the one that has it.
    scroll->setFocusPolicy(Qt::NoFocus);
    rowsArea_ = new QWidget(scroll);
    rowsArea_->setObjectName("rowsArea");
    grid_ = new QGridLayout(rowsArea_);
    grid_->setAlignment(Qt::AlignTop);
    grid_->setHorizontalSpacing(10);
    int column = 0;
    for (const char* title : caption::kStationColumns) {
        auto* header = new QLabel(QString("<b>%1</b>").arg(title), rowsArea_);
        grid_->addWidget(header, 0, column++);
    }
    grid_->setColumnStretch(3, 1);
    grid_->setColumnMinimumWidth(kTimeLeftColumn,
                                 fontMetrics().horizontalAdvance(kTimeLeftWidthText));
    scroll->setWidget(rowsArea_);
    layout.addWidget(scroll, 1);
}

void TfrmStation::rowsChanged() {
    for (auto& row : rows_) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 row.port, row.loggerClass, row.version, row.progress, row.timeLeft, row.state,
                 row.update, row.cancel, row.report, row.message}) {
            grid_->removeWidget(w);
            delete w;
        }
    }
    rows_.clear();
    for (size_t i = 0; i < station_->size(); ++i) {
        rows_.push_back(makeRow(station_->row(i), 1 + static_cast<int>(i) * kGridLinesPerRow));
        drawRow(i);
    }
    drawControls();
    growForRows();
}

// The controls of one row on grid line `line`, its message on the line below. The buttons find
// their row by its id: the rows' places change as loggers come and go.
TfrmStation::RowWidgets TfrmStation::makeRow(const StationRow& row, int line) {
    const QString port = q(shownText(row.port));
    const RowId id = row.id;
    RowWidgets w;
    w.port = new QLabel(port, rowsArea_);
    w.port->setTextFormat(Qt::PlainText);
    w.loggerClass = new QLabel(rowsArea_);
    w.version = new QLabel(rowsArea_);
    w.progress = new QProgressBar(rowsArea_);
    w.progress->setRange(0, 100);
    w.progress->setAccessibleName(QString("Progress %1").arg(port));
    w.timeLeft = new QLabel(rowsArea_);
    w.timeLeft->setObjectName("timeLeft");
    w.timeLeft->setWordWrap(true);
    w.timeLeft->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w.state = new QLabel(rowsArea_);
    w.update = new QPushButton(caption::kUpdate, rowsArea_);
    w.update->setAccessibleName(QString("%1 %2").arg(caption::kUpdate, port));
    connect(w.update, &QPushButton::clicked, this, [this, id] {
        if (const auto index = station_->findRow(id)) station_->updateClicked(*index);
    });
    w.cancel = new QPushButton(caption::kCancel, rowsArea_);
    w.cancel->setAccessibleName(QString("%1 %2").arg(caption::kCancel, port));
    connect(w.cancel, &QPushButton::clicked, this, [this, id] {
        if (const auto index = station_->findRow(id)) station_->cancelClicked(*index);
    });
    w.report = new QPushButton(caption::kReport, rowsArea_);
    w.report->setAccessibleName(QString("%1 %2").arg(caption::kReport, port));
    connect(w.report, &QPushButton::clicked, this, [this, id] {
        if (const auto index = station_->findRow(id)) showReport(*index);
    });
    w.message = new QLabel(rowsArea_);
    w.message->setTextFormat(Qt::PlainText);
    w.message->setWordWrap(true);
    w.message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int column = 0;
    for (QWidget* cell :
         std::initializer_list<QWidget*>{w.port, w.loggerClass, w.version, w.progress, w.timeLeft,
                                         w.state, w.update, w.cancel, w.report}) {
        grid_->addWidget(cell, line, column++);
    }
    grid_->addWidget(w.message, line + kMessageRowOffset, 0, 1, column);
    return w;
}

// The window grows to show its rows whole (no scroll bar across or down them: 16 loggers are 16
// rows in sight), as far as the screen allows; it never shrinks by itself.
void TfrmStation::growForRows() {
    auto* scroll = rowsArea_->parentWidget()->parentWidget();  // the scroll area's viewport's
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize rows = rowsArea_->minimumSizeHint();
    const int neededWidth = rows.width() + width() - scroll->width() + 2 * bar;
    const int neededHeight = rows.height() + height() - scroll->height() + 2 * bar;
    const QRect room = screen()->availableGeometry();
    const int width = std::min(std::max(this->width(), neededWidth),
                               room.width() - (frameGeometry().width() - this->width()));
    const int height = std::min(std::max(this->height(), neededHeight),
                                room.height() - (frameGeometry().height() - this->height()));
    if (width != this->width() || height != this->height()) resize(width, height);
}

void TfrmStation::drawRow(size_t index) {
    if (index >= rows_.size()) return;
    const StationRow& row = station_->row(index);
    RowWidgets& w = rows_[index];
    // Only what changed is set: a style sheet is polished anew at every call, and the rows
    // change at every notification of eight jobs.
    const auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    const auto setStyle = [](QWidget* widget, const QString& style) {
        if (widget->styleSheet() != style) widget->setStyleSheet(style);
    };
    const QString summary = q(rowSummary(row));
    if (w.state->accessibleName() != summary) {
        w.port->setAccessibleName(summary);
        w.state->setAccessibleName(summary);
    }
    setText(w.loggerClass, q(row.loggerClass));
    setText(w.version, q(versionColumn(row)));
    if (w.progress->value() != row.progress) w.progress->setValue(row.progress);
    setText(w.timeLeft, q(station_->activityText(index)));
    setText(w.state, q(stateColumn(row)));
    setStyle(w.state, colourStyle(row.state));
    const RowControls controls = station_->controls(index);
    w.update->setEnabled(controls.update);
    w.cancel->setEnabled(controls.cancel);
    w.report->setEnabled(controls.report);
    setText(w.message, displayText(controls.message));
    setStyle(w.message, colourStyle(row.state));
    w.message->setVisible(!controls.message.empty());
    if (reportView_ && reportView_->isVisible() && reportRow_ == row.id) drawReport(row);
}

void TfrmStation::rowChanged(size_t index) {
    drawRow(index);
    drawControls();
}

void TfrmStation::drawControls() {
    const StationControls c = station_->controls();
    btnUpdateAll->setEnabled(c.updateAll);
    btnCancelAll->setEnabled(c.cancelAll);
    btnFile->setVisible(c.fileShown);
    btnFile->setEnabled(c.file);
    if (chkAuto->isChecked() != c.autoUpdate) chkAuto->setChecked(c.autoUpdate);
    if (chkOnlyOutdated->isChecked() != c.onlyOutdated) chkOnlyOutdated->setChecked(c.onlyOutdated);
    lblNextFirmware->setText(q(c.nextFirmware));
}

void TfrmStation::countersChanged() {
    const StationCounters& c = station_->counters();
    lblCounters->setText(q(countersText(c)));
    lblCounters->setAccessibleName(q(countersText(c)));
    drawControls();
    if (c.running > 0 && !timesTimer_->isActive()) timesTimer_->start();
    if (c.running == 0) timesTimer_->stop();
}

void TfrmStation::logProblemChanged(const std::string& problem) {
    lblLogProblem->setText(q(problem));
    lblLogProblem->setVisible(!problem.empty());
}

void TfrmStation::ask(const std::string& question, std::function<void(bool)> answer) {
    answer(askYesNo(this, question));
}

void TfrmStation::closeNow() {
    // The last job has ended and been logged: close as if the user closed again (no question).
    QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmStation::startTimer(int ms, std::function<void()> fire) {
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [fire = std::move(fire)] { fire(); });
}

void TfrmStation::jobFinished(size_t index, int code) {
    emit rowFinished(q(station_->row(index).port), code);
}

void TfrmStation::pumpNotifications() {
    // A question's own event loop may come back here; the outer turn carries on afterwards.
    if (pumping_) return;
    pumping_ = true;
    const bool more = station_->pump(kPumpBatch);
    pumping_ = false;
    if (more) QMetaObject::invokeMethod(this, "pumpNotifications", Qt::QueuedConnection);
}

void TfrmStation::refreshTimes() {
    for (size_t i = 0; i < rows_.size() && i < station_->size(); ++i) {
        if (station_->row(i).inRun) rows_[i].timeLeft->setText(q(station_->activityText(i)));
    }
}

void TfrmStation::showReport(size_t index) {
    const StationRow& row = station_->row(index);
    if (!reportView_) {
        reportView_ = new QPlainTextEdit(this);
        reportView_->setObjectName("stationReport");
        reportView_->setWindowFlag(Qt::Window);
        reportView_->setReadOnly(true);
        reportView_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Esc closes it, as it closes a dialog.
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), reportView_);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, reportView_, &QWidget::close);
        placeReport();
    }
    reportRow_ = row.id;
    drawReport(row);
    // Asked for by a click or a key: to the front, with the keyboard in it.
    reportView_->show();
    reportView_->raise();
    reportView_->activateWindow();
}

// The report window shows the row it was opened for, whatever row changes.
void TfrmStation::drawReport(const StationRow& row) {
    reportView_->setWindowTitle(q(reportCaption(row)));
    QString text;
    for (const auto& line : row.report) text += q(line) + "\n";
    if (reportView_->toPlainText() != text) {
        reportView_->setPlainText(text);
        // The newest line is the one to read.
        reportView_->moveCursor(QTextCursor::End);
        reportView_->ensureCursorVisible();
    }
}

void TfrmStation::placeReport() {
    const QRect frame = frameGeometry();
    const QRect work = screen()->availableGeometry();
    // The report is not framed yet: its title bar and borders are taken to be the station's, so
    // that the whole frame, not only the text, stays inside the screen.
    const QSize decoration = frame.size() - size();
    const ScreenRect placed = stationReportFrame(
        {frame.x(), frame.y(), frame.width(), frame.height()}, kReportWidth + decoration.width(),
        kReportHeight + decoration.height(), {work.x(), work.y(), work.width(), work.height()});
    reportView_->resize(placed.width - decoration.width(), placed.height - decoration.height());
    reportView_->move(placed.left, placed.top);  // the frame's corner
}

void TfrmStation::chooseLog() {
    const std::string path =
        setup_.pickLog
            ? setup_.pickLog()
            : QFileDialog::getSaveFileName(this, caption::kLog, edtLog->text(), "CSV (*.csv);;*",
                                           nullptr, QFileDialog::DontConfirmOverwrite)
                  .toStdString();
    if (path.empty()) return;
    station_->setLogPath(path);
    edtLog->setText(q(path));
}

void openStation(QWidget* owner, const PortListRoots& roots,
                 const std::function<WorkerEnvironment()>& environment,
                 const ProgramOptions& options, std::shared_ptr<FirmwareShelf> firmware) {
    auto* station = owner->findChild<TfrmStation*>("frmStation");
    if (!station) {
        StationWindowSetup setup;
        setup.portRoots = roots;
        setup.programOptions = options;
        setup.firmware = std::move(firmware);
        setup.environment = [environment](const std::string&) { return environment(); };
        station = new TfrmStation(std::move(setup), owner);
    }
    station->show();
    station->raise();
    station->activateWindow();
}

void TfrmStation::btnFileClick() {
    std::vector<std::string> paths;
    if (setup_.pickFirmware) {
        if (std::string path = setup_.pickFirmware(); !path.empty()) paths.push_back(path);
    } else {
        for (const QString& file : QFileDialog::getOpenFileNames(
                 this, caption::kFile, QDir::currentPath(),
                 QString(file_choice::kFirmwareFiles) + ";;" + file_choice::kAllFiles))
            paths.push_back(QFile::encodeName(file).toStdString());
    }
    const FileOutcome outcome = station_->fileChosen(paths);
    if (!outcome.refusal.empty()) showMessageBox(this, QMessageBox::Warning, outcome.refusal);
}

void TfrmStation::createPortLine(QVBoxLayout* layout) {
    auto* line = new QHBoxLayout;
    auto* label = new QLabel(layout::station::kAddPortLabel.withKey, this);
    edtPort = new QLineEdit(this);
    edtPort->setObjectName("edtPort");
    edtPort->setPlaceholderText(caption::kAddPortHint);
    edtPort->setAccessibleName(caption::kAddPortLabel);
    label->setBuddy(edtPort);
    connect(edtPort, &QLineEdit::returnPressed, this, [this] { btnAddPortClick(); });
    btnAddPort = new QPushButton(layout::station::kAddPort.withKey, this);
    btnAddPort->setObjectName("btnAddPort");
    btnAddPort->setAccessibleName(QString(caption::kAddPortLabel) + " " + caption::kAddPort);
    connect(btnAddPort, &QPushButton::clicked, this, [this] { btnAddPortClick(); });
    btnPortList = new QPushButton(layout::station::kPortList.withKey, this);
    btnPortList->setObjectName("btnPortList");
    connect(btnPortList, &QPushButton::clicked, this, [this] { btnPortListClick(); });
    line->addWidget(label);
    line->addWidget(edtPort, 1);
    line->addWidget(btnAddPort);
    line->addWidget(btnPortList);
    layout->addLayout(line);
}

void TfrmStation::btnAddPortClick() {
    const Status problem = station_->addPort(edtPort->text().toStdString());
    if (problem.ok()) {
        edtPort->clear();
    } else {
        showRefusal(problem);
    }
}

void TfrmStation::btnPortListClick() {
    const std::string path = setup_.pickPortList
                                 ? setup_.pickPortList()
                                 : QFileDialog::getOpenFileName(this, caption::kPortList, QString(),
                                                                caption::kPortListFilter)
                                       .toStdString();
    if (path.empty()) return;
    showRefusal(station_->addPortsFromFile(path));
}

void TfrmStation::showRefusal(const Status& problem) {
    if (!problem.ok()) showMessageBox(this, QMessageBox::Information, problem.message());
}

void TfrmStation::endOnSignal() {
    if (!isVisible()) return;
    station_->stopForClose();
}

bool TfrmStation::closingForJobs() const {
    return station_->closing() && station_->jobsRunning();
}

void TfrmStation::keyPressEvent(QKeyEvent* event) {
    // A button outside a dialog passes Enter on to its window: here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TfrmStation::closeEvent(QCloseEvent* event) {
    if (station_->closeRequested()) {
        if (reportView_) reportView_->close();
        event->accept();
        emit closedForGood();
    } else {
        event->ignore();
    }
}

}  // namespace vantrel
