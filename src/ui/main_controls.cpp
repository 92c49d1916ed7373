#include "ui/main_controls.hpp"

#include <utility>

namespace vantrel {

MainWindowLogic::MainWindowLogic(JobView& view, Setup setup)
    : setup_(std::move(setup)),
      controller_(std::make_unique<JobController>(view, setup_.environment)) {
    controller_->setPortCheck([look = setup_.portCheck](const std::string& port) {
        return windowPortProblem(port, look);
    });
    // The bar moves by the time the steps take, not by the worker's percentages alone.
    controller_->setProgressModel([this](int percent) {
        return controller_->activity().barPosition(percent, controller_->job());
    });
    start_ = startWindow(setup_.args, setup_.internalMode, setup_.signature);
    controller_->setOptions(start_.options);
}

MainControls MainWindowLogic::controls() const {
    const bool running = controller_->jobRunning();
    MainControls c;
    c.update = !running;
    c.file = !running;
    c.fileShown = start_.fileMode;
    c.readInfoOnlyShown = start_.readInfoOnlyOffered;
    c.cancel = running;
    c.portBox = !running;
    c.waitCursor = running;
    c.activity = running;
    return c;
}

bool MainWindowLogic::pumpTurn() {
    if (pumping_) return false;
    pumping_ = true;
    const bool more = controller_->pump(kMainPumpBatch) == kMainPumpBatch;
    pumping_ = false;
    return more;
}

PortBoxChange MainWindowLogic::portsChanged(const std::vector<std::string>& before,
                                            const std::vector<std::string>& now,
                                            const std::string& text, bool active) const {
    const bool idle = controls().portBox;
    return {portTextAfterChange(before, now, text, !idle), offerPortList(active, idle, now.size())};
}

MainClose MainWindowLogic::closeAsked(const StationAtClose& station, bool endingOnSignal,
                                      std::function<void()> closeLater) {
    // An open station goes first: it asks once for all its jobs and cancels them, and closes
    // when each has ended and been logged; the main window follows it then.
    if (station.open && station.stillOpen) {
        return station.closingForJobs ? MainClose::afterStation : MainClose::stay;
    }
    if (endingOnSignal) {
        // No question: the job is cancelled and the program waits for its worker.
        if (controller_->jobRunning()) controller_->cancelClicked();
        return MainClose::now;
    }
    return closeRequested(*controller_, std::move(closeLater)) ? MainClose::now : MainClose::stay;
}

}  // namespace vantrel
