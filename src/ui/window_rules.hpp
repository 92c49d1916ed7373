#pragma once
// The decisions a desktop window makes around a job that are not drawing: when the port list
// is offered again, what File version does, what closing during a job does. Every window
// toolkit asks here, so that none of them writes the settings or the firmware selection.
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

class JobController;

// What a window shows from its start on, decided once the options and the internal mode are
// applied.
struct WindowStart {
    bool readInfoOnlyOffered = false;  // the "Read info only" check box: internal mode
    bool fileMode = false;             // File button and File version: internal mode with f:+
    bool reportShown = false;          // the report window: internal mode
    const char* statusText = "";       // "F" when the memory is formatted after the update
};

// Applies the program options `args` and the internal mode to the settings (once, as the window
// starts) and says what the window shows.
WindowStart startWindow(const std::vector<std::string>& args, bool internal);

// Shown in the empty port box when no USB serial port is present.
constexpr const char* kNoPortHint =
    "no USB serial port found \u2013 plug in the logger or type a port";

// Whether a new look at the ports is an arrival or a removal: the same ports in another order
// are neither.
bool portListChanged(const std::vector<std::string>& before, const std::vector<std::string>& now);

// Whether a changed port list is dropped down: only for a user who is looking at the program
// and may pick a port (no job runs).
bool offerPortList(bool applicationActive, bool portBoxEnabled);

// Whether a question's default button is No: for the two that can lose something (the
// measurements, an update cut short), so that a hasty Enter keeps them.
bool noIsDefault(const std::string& question);

// File version: reads the header of the firmware file at `path` as the loaded file's, so that
// the overview lists it first. Refused while a job runs (the worker reads the selection); a file
// that does not exist is ignored; one that cannot be read is named in a message. True when the
// overview is to be shown.
bool inspectFirmwareFile(JobController& controller, const std::string& path);

// File and File version: the file dialog is not even shown while a job runs; `chooseFile`
// gives the picked file, or empty when the user cancelled.
using FileChooser = std::function<std::string()>;
// File: the chosen file as the only firmware of a new job, without a question.
bool startFromChosenFile(JobController& controller, const FileChooser& chooseFile);
// File version: inspectFirmwareFile on the chosen file; true when the overview is to be shown.
bool inspectChosenFile(JobController& controller, const FileChooser& chooseFile);

// The user closes the window: asks while a job runs; on Yes the running worker is told to stop
// at its next attempt. True when the window may close.
bool closeRequested(JobController& controller);

}  // namespace vantrel
