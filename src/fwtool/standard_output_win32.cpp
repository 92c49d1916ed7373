#include <windows.h>

#include "fwtool/standard_output.hpp"

namespace vantrel::fwtool {

// A process started without standard output has no handle for it.
bool standardOutputClosed() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return out == nullptr || out == INVALID_HANDLE_VALUE;
}

}  // namespace vantrel::fwtool
