#pragma once
// What the job logic needs of a front end: the main window, the command line and the
// tests are three views of one logic. Every call comes on the view's own thread.
//
// Nothing here makes the job logic wait on the user: a question is a request that the view
// answers when it can (at once from a modal box, or later from a window that stays live), and
// a message is shown and left; the logic goes on in the answer, never after a return.
#include <functional>
#include <string>

#include "link/notifications.hpp"
#include "ui/job_outcome.hpp"

namespace vantrel {

class JobView {
  public:
    virtual ~JobView() = default;
    // One finished report line ("hh-nn-ss -> text").
    virtual void addReportLine(const std::string& line) = 0;
    virtual void clearReport() = 0;
    virtual void setStatus(const std::string& text) = 0;
    // A message for the user. A modal box may return once it is closed, any other view at once:
    // nothing the job logic does depends on its closing.
    virtual void showInfo(const std::string& text) = 0;
    // The same for a refusal (a firmware file that cannot be used): a view with a warning box
    // of its platform shows it there.
    virtual void showWarning(const std::string& text) { showInfo(text); }
    // A Yes/No question (title "Confirm"). The view calls `answer` once, true for Yes, on its
    // own thread: inside this call or at any later time, after other clicks and notifications.
    virtual void ask(const std::string& question, std::function<void(bool yes)> answer) = 0;
    virtual void setProgress(int percent) = 0;  // 0..100
    virtual void setTitle(const std::string& title) = 0;
    virtual void beep() = 0;
    // Idle (false) or job (true) state of the controls and the cursor.
    virtual void setJobState(bool running) = 0;
    // Runs `fire` once on the view's thread after `ms` milliseconds; never blocks.
    virtual void startTimer(int ms, std::function<void()> fire) = 0;
    // The port name as the port box shows it now.
    virtual std::string portText() const = 0;
    virtual bool readInfoOnlyTicked() const { return false; }
    // The internal mode's "Write older firmware": the job may write an older image.
    virtual bool allowOlderTicked() const { return false; }
    // A job has ended for good: 0 on success, else the code it ended with (the command line's
    // exit status: 1 for a failure without a code of its own, 30 or 44 for a give-up).
    virtual void jobFinished(int code) { (void)code; }
    // The same end with everything known about it; a view that shows more than the code reads
    // it from here.
    virtual void jobEnded(const JobOutcome& outcome) { jobFinished(outcome.code); }
    // Every worker notification, just before the job logic handles it (a window shows more
    // than the texts: repeats, waits, time left).
    virtual void notifying(const Notification& n) { (void)n; }
    // After the job logic has handled a notification: the text it showed for it (empty: none).
    virtual void notified(const Notification& n, const std::string& shown) {
        (void)n;
        (void)shown;
    }
};

}  // namespace vantrel
