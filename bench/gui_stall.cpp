// The longest stall of the window's event loop during a whole update, offscreen: the real
// window and serial port against the unpaced simulated logger on a pty, so notifications
// arrive as fast as the link allows.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "gui/main_window.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "sim/pty_server.hpp"
#include "sim/simulated_logger.hpp"

namespace {

constexpr int kTickMs = 1;
constexpr double kGoalMs = 50;

// Presses the default button of any modal box, so the job runs without a person.
void answerModalBoxes() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        for (auto* button : modal->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                button->click();
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto logger = std::make_shared<sim::SimulatedLogger>(sim::LoggerConfig{});
    sim::PtyServer server(logger);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.serve(stop); });

    const auto emptySys =
        std::filesystem::temp_directory_path() / ("vantrel-stall-" + std::to_string(getpid()));
    std::filesystem::create_directories(emptySys);
    MainWindowSetup setup;
    setup.internalMode = [] { return true; };  // no question before the update
    setup.portRoots = PortListRoots{emptySys.string(), "/dev"};
    TfrmMain window(setup);
    window.show();
    window.findChild<QComboBox*>()->setEditText(QString::fromStdString(server.slavePath()));

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    int code = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // A modal box runs its own loop and waits for a person: not a stall of ours.
        if (last >= 0 && !QApplication::activeModalWidget())
            longest = std::max(longest, now - last);
        last = QApplication::activeModalWidget() ? -1 : now;
        answerModalBoxes();
    });
    QObject::connect(&window, &TfrmMain::jobEnded, [&](int c) {
        code = c;
        QTimer::singleShot(50, &app, &QApplication::quit);
    });
    clock.start();
    ticker.start(kTickMs);
    QTimer::singleShot(0, [&] { window.controller().updateClicked(); });
    app.exec();

    stop = true;
    serving.join();
    std::filesystem::remove_all(emptySys);
    if (code != 0) {
        std::fprintf(stderr, "the update failed with code %d\n", code);
        return 1;
    }
    std::printf(
        "longest event-loop stall of the window during an update: %lld ms  goal <= %.0f ms  %s\n",
        static_cast<long long>(longest), kGoalMs, longest <= kGoalMs ? "met" : "MISSED");
    return 0;
}
