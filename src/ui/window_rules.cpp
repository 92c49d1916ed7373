/*
 * Makes the main window's decisions without drawing anything: its state at the start, how the port
 * text follows a change of ports, which questions default to No, and whether a chosen file or a
 * close request goes through. The port rules work on plain values, while the file and close rules
 * act through the JobController. File actions are turned down while a job runs; closing is still
 * possible then, but cancels the job.
 */
#include "ui/window_rules.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "firmware/catalogue.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "link/eorv.hpp"
#include "ui/job_controller.hpp"
#include "ui/options.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

WindowStart startWindow(const std::vector<std::string>& args, bool internal,
                        SignaturePolicy signature) {
    WindowStart start;
    start.options = applyOptions(args, internal);
    // Set after applyOptions(), whose result replaces the whole of `options`.
    start.options.signature = std::move(signature);
    // The update procedure always offers the info-only run: the box is there in internal mode.
    start.readInfoOnlyOffered = internal;
    // A fileMode of 1 shows the report but leaves the window in its normal mode; 2 gives both, 0
    // neither.
    start.fileMode = start.options.fileMode == 2;
    start.reportShown = start.options.fileMode > 0;
    start.statusText = start.options.settings.formatMemory ? "F" : "";
    return start;
}

// Sorts copies, so order does not count but duplicates do: COM3, COM4 against COM4, COM3 is no
// change.
bool portListChanged(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    auto a = before;
    auto b = now;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a != b;
}

bool offerPortList(bool applicationActive, bool portBoxEnabled, size_t portCount) {
    return applicationActive && portBoxEnabled && portCount > 0;
}

std::string portTextAfterChange(const std::vector<std::string>& before,
                                const std::vector<std::string>& now, const std::string& text,
                                bool jobRunning) {
    const auto listed = [&text](const std::vector<std::string>& ports) {
        return std::find(ports.begin(), ports.end(), text) != ports.end();
    };
    // Only a text that was listed and has gone is replaced: with COM3, COM4 before and COM4 now,
    // "COM3" becomes "COM4", while a typed name that was never listed stays.
    if (jobRunning || !listed(before) || listed(now)) return text;
    return now.empty() ? std::string() : now.front();
}

Status windowPortProblem(const std::string& port,
                         const std::function<Status(const std::string&)>& look) {
    if (port.empty()) return Status::failure(err::kPortNotReady, kNoPortHint);
    // `look` may be empty, and calling an empty std::function would throw; any named port then
    // passes.
    return look ? look(port) : Status::success();
}

std::string captionWithProgress(const std::string& jobTitle) {
    if (jobTitle == kProgramTitle) return jobTitle;
    return jobTitle + " \u2013 " + kProgramTitle;
}

bool noIsDefault(const std::string& question) {
    // Compares the whole text, so a question must arrive exactly as its constant; any other,
    // kSaveMeasurements included, gives false.
    return question == question::kClearsMeasurements || question == question::kCloseDuringJob;
}

bool inspectFirmwareFile(JobController& controller, const std::string& path) {
    if (controller.jobRunning() || path.empty()) return false;
    // With an error code exists() does not throw; a path that cannot be examined is passed over
    // silently, like a missing one.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return false;
    Result<SharedFirmware> file = loadFirmwareHeader(path);
    if (!file.ok()) {
        controller.showInfo(shownText(file.status().message()));
        return false;
    }
    controller.showFile(std::move(file).value());
    return true;
}

bool startFromChosenFile(JobController& controller, const FileChooser& chooseFile) {
    // Asked before the chooser is called, so no choice is offered during a job.
    if (controller.jobRunning()) return false;
    const std::string path = chooseFile();
    return !path.empty() && controller.fileClicked(path);
}

bool startFromChosenFiles(JobController& controller, const FilesChooser& chooseFiles) {
    if (controller.jobRunning()) return false;
    return controller.fileClicked(chooseFiles());
}

bool inspectChosenFile(JobController& controller, const FileChooser& chooseFile) {
    // inspectFirmwareFile asks jobRunning() again once the choice is made.
    return !controller.jobRunning() && inspectFirmwareFile(controller, chooseFile());
}

bool closeRequested(JobController& controller, std::function<void()> closeLater) {
    // A refused close returns before the cancel, so the job goes on undisturbed.
    if (!controller.closeQuery(std::move(closeLater))) return false;
    // The worker stops at its next attempt; the program waits for it before it ends.
    if (controller.jobRunning()) controller.cancelClicked();
    return true;
}

}  // namespace vantrel
