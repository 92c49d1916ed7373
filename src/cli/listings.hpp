#pragma once
// What the program prints instead of updating: the USB serial ports, the firmware overview and a
// built-in image as a firmware file.
#include "cli/arguments.hpp"
#include "cli/ending.hpp"

namespace vantrel {

// --list-ports
Ending listPorts(const Arguments& args);
// --firmware-info [FILE]: a file is checked whole, as --file checks it, its signature with the
// keys an update would use; one that an update would refuse is not shown as a usable image.
Ending printFirmwareInfo(const Arguments& args);
// --export-firmware N
Ending exportFirmware(const Arguments& args);

}  // namespace vantrel
