#pragma once
// A firmware file the user chose is checked whole before any port is opened: a bad file must
// never switch the logger into its bootloader.
#include <string>

#include "link/job_context.hpp"

namespace vantrel {

// Reads `path`, checks its header (a bootloader generation of 2 or 3) and every line (each record
// line decodes, the last one is the end record with at least one line before it), then loads it
// as the catalogue's file source (FirmwareLines, FileHeader) and selects it for `job` (its
// gFirmware := 0). Throws FirmwareFileError naming the file, the line number in the file and why;
// FirmwareLines is then empty and the selection unchanged.
void loadCheckedFirmware(const std::string& path, JobContext& job = *programJob());

// The check alone, on the file's text.
void checkFirmwareText(const std::string& path, const std::string& text);

}  // namespace vantrel
