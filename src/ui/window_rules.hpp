#pragma once
// The decisions a desktop window makes around a job that are not drawing: when the port list
// is offered again, what File version does, what closing during a job does. Every window
// toolkit asks here, so that none of them writes the settings or the firmware selection.
#include <functional>
#include <string>
#include <vector>

#include "ui/options.hpp"

namespace vantrel {

class JobController;

// What a window shows from its start on, decided once the options and the internal mode are
// applied.
struct WindowStart {
    bool readInfoOnlyOffered = false;  // the "Read info only" check box: internal mode
    bool fileMode = false;             // File button and File version: internal mode with f:+
    bool reportShown = false;          // the report window: internal mode
    const char* statusText = "";       // "F" when the memory is formatted after the update
    ProgramOptions options;            // what the window's jobs start from
};

// Takes the program options `args`, the internal mode and the signature policy (once, as the
// window starts): the options for the window's jobs, and what the window shows.
WindowStart startWindow(const std::vector<std::string>& args, bool internal,
                        SignaturePolicy signature);

// Shown in the empty port box when no USB serial port is present, and below the message when
// Update finds the box empty. Short enough for the box at every scaling.
constexpr const char* kNoPortHint = "No USB port found: plug in or type a port";

// What Update and File look at before the question: an empty box gets the hint above, a name
// the system's answer (`look`) about it.
Status windowPortProblem(const std::string& port,
                         const std::function<Status(const std::string&)>& look);

// The window's caption during a job: the percentage in front of the program's name, so that the
// taskbar shows the progress and the window still says what it is ("59% \u2013 Vantrel Firmware
// Update"); the program's name alone otherwise.
std::string captionWithProgress(const std::string& jobTitle);

// Whether a new look at the ports is an arrival or a removal: the same ports in another order
// are neither.
bool portListChanged(const std::vector<std::string>& before, const std::vector<std::string>& now);

// Whether a changed port list is dropped down: only for a user who is looking at the program
// and may pick a port (no job runs), and only when there is a port to pick.
bool offerPortList(bool applicationActive, bool portBoxEnabled, size_t portCount = 1);

// The port box's text after the list changed while no job runs: a listed port that went away
// gives way to the first port of the new list (or to nothing); a typed name, or a port that is
// still there, stays. During a job the text is the job's port and stays.
std::string portTextAfterChange(const std::vector<std::string>& before,
                                const std::vector<std::string>& now, const std::string& text,
                                bool jobRunning);

// Whether a question's default button is No: for the two that can lose something (the
// measurements, an update cut short), so that a hasty Enter keeps them.
bool noIsDefault(const std::string& question);

// File version: reads the header of the firmware file at `path`, so that the overview lists it
// first; no job writes it. Refused while a job runs, as File is; a file that does not exist is
// ignored; one that cannot be read is named in a message. True when the overview is to be shown.
bool inspectFirmwareFile(JobController& controller, const std::string& path);

// File and File version: the file dialog is not even shown while a job runs; `chooseFile`
// gives the picked file, or empty when the user cancelled.
using FileChooser = std::function<std::string()>;
// File: the chosen file as the only firmware of a new job, without a question.
bool startFromChosenFile(JobController& controller, const FileChooser& chooseFile);
// File taking several files at once: every job chooses among them; none chosen: nothing.
using FilesChooser = std::function<std::vector<std::string>()>;
bool startFromChosenFiles(JobController& controller, const FilesChooser& chooseFiles);
// File version: inspectFirmwareFile on the chosen file; true when the overview is to be shown.
bool inspectChosenFile(JobController& controller, const FileChooser& chooseFile);

// The user closes the window: asks while a job runs; on Yes the running worker is told to stop
// at its next attempt. True when the window may close now; a Yes that comes later calls
// `closeLater`, and the window's close then comes back here and is let through.
bool closeRequested(JobController& controller, std::function<void()> closeLater = {});

}  // namespace vantrel
