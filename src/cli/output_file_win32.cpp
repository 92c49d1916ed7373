// Windows has neither named pipes in the file system nor paths that name the standard streams'
// files (CON is the console, which the program's own output does not reach as a file).
#include "cli/output_file.hpp"

namespace vantrel::console {

bool isStandardOutputOrError(const std::string&) {
    return false;
}

PipeGuard::PipeGuard(const std::string&) {}

PipeGuard::~PipeGuard() = default;

}  // namespace vantrel::console
