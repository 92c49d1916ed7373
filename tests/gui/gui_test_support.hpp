#pragma once
// Driving the real windows offscreen, as a user would: clicks, menu commands, and modal boxes
// answered by a helper that watches for them, against the in-process simulated logger in
// virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "sim/simulated_logger.hpp"
#include "support/sim_job.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::gui_test {

// What a modal box showed when it came up.
struct SeenModal {
    QString title;
    QString text;  // the question or message; empty for other dialogs
    QRect frame;
    Qt::WindowFlags flags;
    QStringList buttons;
};

// Answers modal boxes one after another with queued actions. A box for which no action is
// queued is recorded and rejected, so nothing is ever left waiting.
class ModalAnswerer {
  public:
    using Action = std::function<void(QWidget&)>;

    ModalAnswerer();
    void then(Action action) { actions_.push_back(std::move(action)); }
    // Clicks the button with this text.
    void press(const QString& buttonText);
    // Acts once `ready` holds for the box (a window manager places it some moments after it
    // shows), or after `timeoutMs` anyway.
    void whenReady(std::function<bool(QWidget&)> ready, Action action, int timeoutMs = 5000);

    std::vector<SeenModal> seen;

  private:
    void look();

    QTimer timer_;
    std::deque<Action> actions_;
};

// Holds the worker inside its exchange with the logger until the test opens it.
class Gate {
  public:
    void wait();
    void open();
    bool reached() const { return reached_; }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<bool> reached_{false};
};

// Stops the worker at the first request of `exchange` until the gate opens.
void holdAt(sim::SimulatedLogger& logger, sim::Exchange exchange,
            const std::shared_ptr<Gate>& gate);

// A firmware file with built-in image `source`'s lines under `header`.
std::string writeImageFile(const test::TempDir& dir, const std::string& name, int32_t source,
                           const TBl3FileHeader& header);

QString buttonTextsOf(QWidget& widget);

// One main window per test, with the simulated logger behind its port box.
class GuiTest : public testing_support::SettingsReset {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the main window with the settings below and shows it.
    void open();
    template <class T>
    T* child(const char* name) const {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* button);
    void trigger(const char* action);
    // Queues picking `path` in the next file dialog.
    void pickFile(const std::string& path);
    // Runs the event loop until the job has ended for good (false after the timeout).
    bool waitForJobEnd(int timeoutMs = 30000);
    // The report window's lines without their time stamps.
    std::vector<std::string> reportTexts() const;
    std::string statusText() const;
    void expectIdle() const;

    std::vector<std::string> args;
    bool internal = false;
    PortListRoots roots{"/nonexistent/sys/class/tty", "/nonexistent/dev"};
    std::string typedPort = "ttySIM0";  // typed into the port box at open, unless empty
    std::string settingsFile;           // keeps the typed port names; empty: none are kept
    // The look at a port before the question: the simulated logger's ports are all there (a
    // port it refuses fails when the job opens it).
    std::function<Status(const std::string&)> portCheck = [](const std::string&) {
        return Status::success();
    };
    std::shared_ptr<sim::SimulatedLogger> logger = testing_support::makeLogger();
    // When not empty: the logger behind each port by its name (the main window's and the
    // station's rows alike), in place of `logger`.
    std::map<std::string, std::shared_ptr<sim::SimulatedLogger>> portLoggers;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<ModalAnswerer> answerer;
    std::vector<int> ended;  // codes of jobEnded, in order
    QStringList titles;      // every window title the window had
};

}  // namespace vantrel::gui_test
