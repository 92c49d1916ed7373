#pragma once
// Captions of the windows and their controls, the same in every window toolkit. The texts of a
// job (questions, report lines, messages) are in ui/texts.hpp, shared with the command line.

namespace vantrel::caption {

constexpr const char* kInfoMenu = "Info";
constexpr const char* kInfoMenuVersioned = "Info v2022-08-17";
constexpr const char* kFirmwareItem = "Firmware";
constexpr const char* kFileVersionItem = "File version";
constexpr const char* kExitItem = "Exit";
constexpr const char* kComport = "Comport:";
constexpr const char* kUpdate = "Update";
constexpr const char* kCancel = "Cancel";
constexpr const char* kClose = "Close";
constexpr const char* kFile = "File";
constexpr const char* kReadInfoOnly = "Read info only";
// Internal mode: an image older than the logger's application is written, not refused.
constexpr const char* kAllowOlder = "Write older firmware";

// The confirmation dialog: these texts whatever language the desktop speaks.
constexpr const char* kConfirmTitle = "Confirm";
constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";

constexpr const char* kReport = "Report";
constexpr const char* kInformation = "Information";
constexpr const char* kOverview = "Overview";
constexpr const char* kOk = "OK";

// The station: several loggers at once.
constexpr const char* kStationItem = "Station";
constexpr const char* kStationTitle = "Vantrel Firmware Update \u2013 Station";
constexpr const char* kUpdateAll = "Update all";
constexpr const char* kCancelAll = "Cancel all";
constexpr const char* kAutoUpdate = "Update each logger when it is plugged in";
constexpr const char* kOnlyOutdated = "Only loggers that need it";
constexpr const char* kLog = "Log:";
constexpr const char* kNoLog = "no log file";
constexpr const char* kChooseLog = "Choose\u2026";
constexpr const char* kAddPortLabel = "Port:";
constexpr const char* kAddPort = "Add";
constexpr const char* kAddPortHint = "rfc2217://HOST:PORT, socket://HOST:PORT or a device";
constexpr const char* kPortList = "Port list\u2026";
constexpr const char* kPortListFilter = "Port lists (*.txt);;All files (*)";
constexpr const char* kStationColumns[] = {"Port",     "Class",     "Version",
                                           "Progress", "Time left", "State"};

}  // namespace vantrel::caption
