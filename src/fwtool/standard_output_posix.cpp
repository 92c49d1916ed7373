#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fwtool/standard_output.hpp"

namespace vantrel::fwtool {

bool standardOutputClosed() {
    return fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace vantrel::fwtool
