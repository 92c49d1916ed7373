#pragma once
// The firmware file a program's windows loaded last, shared by the main window and the station
// it opens. Loading puts another image here; a job copies the pointer when it starts, so a file
// loaded while jobs run reaches the next job and none of the running ones. Window thread only.
#include "link/job_context.hpp"

namespace vantrel {

struct FirmwareShelf {
    SharedFirmware loaded;  // the file of the next job that writes a file (File, --file)
};

}  // namespace vantrel
