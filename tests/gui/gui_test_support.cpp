/*
 * Runs the real main window inside the test process against simulated loggers. The fixture's
 * fields are handed to the window in open(), so a test sets them before that call and then clicks,
 * triggers and waits like a user. A modal dialog blocks the test's own code, so its answers are
 * queued beforehand and a timer carries them out from within the dialog's event loop. A gate can
 * hold a logger at a chosen exchange while the test looks at the window. TearDown opens the gate,
 * then ends window and workers before the answerer goes.
 */
#include "gui/gui_test_support.hpp"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <fstream>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_file.hpp"
#include "gui/message_window.hpp"
#include "gui/protocol_window.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/simulated_port.hpp"

// Qt synchronises its own threads (event posting, its thread pool, file system watcher) with
// futexes that ThreadSanitizer cannot see; what Qt's libraries do themselves is not ours to
// check. Our threads meet only through the notification queue, which it does see.
extern "C" const char* __tsan_default_suppressions() {
    // The ThreadSanitizer runtime finds this function by its unmangled name and reads one
    // suppression per line.
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}

namespace vantrel::gui_test {

namespace {

constexpr int kAnswerPollMs = 5;
constexpr int kWorkerEndMs = 30000;

// One QApplication for the whole test program, on the offscreen platform unless the run asks
// for another (a real X screen under a window manager).
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Must come before the QApplication is constructed, which is when Qt chooses its platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps references to argc and argv, so they are members that outlive app_. The
    // array ends in nullptr as main's does.
    int argc_ = 1;
    char name_[9] = "gui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it is not deleted here.
[[maybe_unused]] auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Text of a message box or of the program's own message window; empty for another dialog, such as
// the file dialog.
QString modalText(QWidget& modal) {
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) return box->text();
    if (auto* message = dynamic_cast<TfrmMessage*>(&modal)) return message->Memo1->toPlainText();
    return {};
}

}  // namespace

// Hidden buttons are included, unlike in the button list that look() records.
QString buttonTextsOf(QWidget& widget) {
    QStringList texts;
    for (auto* button : widget.findChildren<QPushButton*>()) texts << button->text();
    return texts.join(",");
}

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(kAnswerPollMs);
    // Runs whenever an event loop runs, including the nested one of a modal dialog, while the test
    // is still inside the call that opened it.
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
}

void ModalAnswerer::press(const QString& buttonText) {
    then([buttonText](QWidget& modal) {
        for (auto* button : modal.findChildren<QAbstractButton*>()) {
            if (button->text() == buttonText && button->isVisible()) {
                button->click();
                // Returns at once, because the click may close the dialog and the button list must
                // not be used after that.
                return;
            }
        }
        ADD_FAILURE() << "no button " << buttonText.toStdString();
        // Without a matching button the dialog is dismissed after the failure is recorded;
        // otherwise its event loop would go on and the test would hang.
        if (auto* dialog = qobject_cast<QDialog*>(&modal)) dialog->reject();
    });
}

void ModalAnswerer::whenReady(std::function<bool(QWidget&)> ready, Action action, int timeoutMs) {
    // Put back in front of the queue until ready: the box stays open meanwhile.
    struct Attempt {
        ModalAnswerer* answerer;
        std::function<bool(QWidget&)> ready;
        Action action;
        int timeoutMs;
        // Shared, because an Attempt is copied each time it goes back into the queue: the copies
        // must go on with one clock instead of each starting its own.
        std::shared_ptr<QElapsedTimer> since = std::make_shared<QElapsedTimer>();
        void operator()(QWidget& modal) const {
            // Time counts from the first look at a modal, not from the call to whenReady, so a
            // dialog that opens late still gets its full timeout.
            if (!since->isValid()) since->start();
            // After the timeout the action runs even though ready is still false, so the test's
            // own checks can report what is wrong.
            if (ready(modal) || since->hasExpired(timeoutMs)) {
                action(modal);
            } else {
                answerer->actions_.push_front(*this);
            }
        }
    };
    then(Attempt{this, std::move(ready), std::move(action), timeoutMs});
}

void ModalAnswerer::look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    QStringList buttons;
    for (auto* button : modal->findChildren<QPushButton*>()) {
        if (button->isVisible()) buttons << button->text();
    }
    // Recorded at each tick, so a dialog that stays open for several ticks appears in seen several
    // times.
    seen.push_back({modal->windowTitle(), modalText(*modal), modal->frameGeometry(),
                    modal->windowFlags(), buttons});
    if (actions_.empty()) {
        // The message box closes only by OK; every other box is dismissed.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            if (modal->objectName() == "frmMessage") {
                dialog->accept();
            } else {
                dialog->reject();
            }
        }
        return;
    }
    // Taken out of the queue before it runs: an Attempt that is not ready puts itself back at the
    // front, and a pop afterwards would remove it again.
    const Action action = std::move(actions_.front());
    actions_.pop_front();
    action(*modal);
}

void Gate::wait() {
    // Set before blocking, so the test can tell that the other thread has arrived.
    reached_ = true;
    std::unique_lock lock(mutex_);
    // open_ is not reset here, so a wait after open() returns immediately, and a spurious wake-up
    // goes back to waiting.
    opened_.wait(lock, [this] { return open_; });
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

// Blocks the simulated logger at the first occurrence of the exchange; other notes, and those
// without an event, pass. The observer shares ownership of the gate, which thus lives as long as
// the observer does.
void holdAt(sim::SimulatedLogger& logger, sim::Exchange exchange,
            const std::shared_ptr<Gate>& gate) {
    logger.setObserver([exchange, gate](const sim::LoggerNote& note) {
        if (note.event && note.event->exchange == exchange && note.event->occurrence == 1)
            gate->wait();
    });
}

// Combines the data lines of built-in image source with the caller's header. The header that
// accessFirmware fills goes into scratch and is dropped. The stream is closed when the function
// returns, so the caller can open the file at once.
std::string writeImageFile(const test::TempDir& dir, const std::string& name, int32_t source,
                           const TBl3FileHeader& header) {
    std::vector<std::string> lines;
    TBl3FileHeader scratch;
    int32_t ignored = 0;
    std::string line;
    for (int32_t i = 0; i <= getLastLine(nullptr, source); ++i) {
        accessFirmware(nullptr, source, kOpLine, i, line, ignored, scratch);
        lines.push_back(line);
    }
    const std::string path = dir.path(name);
    std::ofstream out(path, std::ios::binary);
    writeFirmwareFile(out, header, lines);
    return path;
}

void GuiTest::SetUp() {
    SettingsReset::SetUp();
    answerer = std::make_unique<ModalAnswerer>();
}

void GuiTest::TearDown() {
    // A worker may still be held at the gate; it has to be released first, or the wait for the
    // workers below would run into its 30 s limit.
    gate->open();
    window.reset();
    EXPECT_TRUE(TCommThread::waitForWorkers(kWorkerEndMs));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor outlived the window";
    // Kept until the window is gone and the workers have ended, so a dialog that opens on the way
    // is still answered.
    answerer.reset();
    SettingsReset::TearDown();
}

void GuiTest::open() {
    MainWindowSetup setup;
    setup.args = args;
    // Takes the value of internal now; a later change to the field does not reach this window.
    setup.internalMode = [internal = internal] { return internal; };
    setup.portRoots = roots;
    setup.environment = [this] {
        auto clock = std::make_shared<VirtualClock>();
        // Each environment gets its own virtual clock, shared with the ports opened through it.
        // Without portLoggers the single logger answers.
        WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
        if (portLoggers.empty()) return env;
        env.openPort = [loggers = portLoggers, clock](const std::string& name, uint32_t,
                                                      PortOpenResult*) -> PortHandle {
            // The port name selects the logger; a name missing from the map makes at() throw.
            return std::make_unique<sim::SimulatedPort>(loggers.at(name), clock);
        };
        return env;
    };
    setup.portCheck = portCheck;
    setup.settingsFile = settingsFile;
    window = std::make_unique<TfrmMain>(std::move(setup));
    QObject::connect(window.get(), &TfrmMain::jobEnded,
                     [this](int code) { ended.push_back(code); });
    // Connected after construction, so titles holds later changes and not the title set in the
    // constructor.
    QObject::connect(window.get(), &QWidget::windowTitleChanged,
                     [this](const QString& t) { titles << t; });
    if (!typedPort.empty())
        child<QComboBox>("cbxPort")->setEditText(QString::fromStdString(typedPort));
    window->show();
    window->activateWindow();
    // Delivers the pending show and activation events before the test goes on.
    QApplication::processEvents();
}

void GuiTest::click(const char* button) {
    auto* widget = child<QPushButton>(button);
    // Qt ignores a click on a disabled button without an error, so the state is checked first. The
    // ASSERT leaves just this function, not the test.
    ASSERT_TRUE(widget && widget->isVisible() && widget->isEnabled())
        << button << " cannot be clicked";
    QTest::mouseClick(widget, Qt::LeftButton);
}

void GuiTest::trigger(const char* action) {
    auto* item = child<QAction>(action);
    ASSERT_TRUE(item && item->isVisible() && item->isEnabled()) << action << " cannot be chosen";
    item->trigger();
}

void GuiTest::pickFile(const std::string& path) {
    // Queued, so it must be called before the click that opens the file dialog.
    answerer->then([path](QWidget& modal) {
        auto* files = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(files, nullptr) << "a file dialog";
        // Typed as a whole path, as a user may: independent of the folder the dialog is
        // still reading in the background.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(files)->accept();
    });
}

bool GuiTest::waitForJobEnd(int timeoutMs) {
    // Keeps the event loop running so that the window's signals arrive; false means timeout. ended
    // is not cleared here, so the code of an earlier job satisfies the wait at once.
    return QTest::qWaitFor([this] { return !ended.empty(); }, timeoutMs);
}

std::vector<std::string> GuiTest::reportTexts() const {
    std::vector<std::string> texts;
    for (const QString& line : window->frmProtocol()->lines())
        texts.push_back(line.mid(12).toStdString());
    return texts;
}

std::string GuiTest::statusText() const {
    return child<QLabel>("statusText")->text().toStdString();
}

// Uses EXPECT throughout, so one call reports each control that is not back in its idle state.
void GuiTest::expectIdle() const {
    EXPECT_TRUE(child<QPushButton>("btnProg")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnClose")->isVisible());
    EXPECT_FALSE(child<QPushButton>("btnCancel")->isVisible());
    EXPECT_TRUE(child<QComboBox>("cbxPort")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Vantrel Firmware Update");
}

}  // namespace vantrel::gui_test
