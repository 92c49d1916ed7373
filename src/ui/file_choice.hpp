#pragma once
// What the windows' File dialogs offer for a firmware file: firmware files first, every file
// second. They open in the folder the program was started in, where a technician keeps the
// files, not in the program's own folder.
namespace vantrel::file_choice {

inline constexpr const char* kFirmwareFiles = "Firmware files (*.fw)";
inline constexpr const char* kFirmwarePattern = "*.fw";
inline constexpr const char* kAllFiles = "All files (*)";
inline constexpr const char* kAllPattern = "*";

}  // namespace vantrel::file_choice
