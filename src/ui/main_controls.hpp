#pragma once
// The main window's decisions that are not drawing, written once for every window toolkit:
// which controls a click may reach in the idle and the job state, what the port box shows after
// the ports changed, what closing does with an open station and a running job, how many
// notifications one turn of the event loop handles, and the policies its job logic is given.
// The windows draw `controls()` and pass on the user's clicks.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/job_controller.hpp"
#include "ui/job_view.hpp"
#include "ui/options.hpp"
#include "ui/window_rules.hpp"

namespace vantrel {

// Notifications handled in one turn of the event loop before the window repaints and reacts
// again.
constexpr int kMainPumpBatch = 16;
// How often the line below the bar is drawn again during a job.
constexpr int kActivityRefreshMs = 500;

// What the main window offers now; the windows draw it and decide nothing.
struct MainControls {
    bool update = false;  // Update, and Enter on it or in the port box
    // File and File version: they change the firmware a running worker reads.
    bool file = false;
    bool fileShown = false;          // the file mode: File and File version are there at all
    bool readInfoOnlyShown = false;  // "Read info only" and "Write older firmware": internal mode
    bool cancel = false;             // Cancel (and Esc) in the place of Close
    bool portBox = false;            // the port box takes a pick or a typed name
    bool waitCursor = false;         // over every window of the program
    bool activity = false;           // the line below the bar is shown and kept fresh
    bool operator==(const MainControls&) const = default;
};

// What the port box does after the ports came or went.
struct PortBoxChange {
    std::string text;        // the box's text now
    bool offerList = false;  // drop the new list down for the user to pick from
};

// What the main window's station window said when the main window was asked to close.
struct StationAtClose {
    bool open = false;            // a station window is shown
    bool stillOpen = false;       // ...and did not close when it was asked to
    bool closingForJobs = false;  // it closes once its running jobs have ended
};
enum class MainClose {
    now,           // the window closes
    stay,          // it stays (No, or a question still open)
    afterStation,  // it closes when the station has closed for good
};

class MainWindowLogic {
  public:
    struct Setup {
        std::vector<std::string> args;  // the program's arguments after its name
        bool internalMode = false;
        SignaturePolicy signature;
        std::function<WorkerEnvironment()> environment = [] { return WorkerEnvironment{}; };
        // The system's look at a named port (portProblem by default in the windows).
        std::function<Status(const std::string&)> portCheck;
    };
    // `view` is the window; its JobView calls come on its thread.
    MainWindowLogic(JobView& view, Setup setup);

    JobController& controller() { return *controller_; }
    const JobController& controller() const { return *controller_; }
    // What the window shows from its start on.
    const WindowStart& start() const { return start_; }

    MainControls controls() const;

    // One turn of the event loop: handles a batch of what the workers posted; true when more
    // is waiting (the window comes back for it in its next turn). A message box that runs its
    // own loop inside a handler gets false: the outer turn carries on once it is closed, so the
    // order is kept.
    bool pumpTurn();

    // The ports went from `before` to `now` while the box showed `text`; `active`: the user is
    // looking at the program.
    PortBoxChange portsChanged(const std::vector<std::string>& before,
                               const std::vector<std::string>& now, const std::string& text,
                               bool active) const;

    // The user (or a signal, `endingOnSignal`: no question, the job is cancelled) closes the
    // window. An open station window was asked first. A Yes that comes after this call
    // returned calls `closeLater`, and the window's next close is let through.
    MainClose closeAsked(const StationAtClose& station, bool endingOnSignal,
                         std::function<void()> closeLater);

  private:
    Setup setup_;
    std::unique_ptr<JobController> controller_;
    WindowStart start_;
    bool pumping_ = false;
};

}  // namespace vantrel
