#pragma once
// Whether the program was started with standard output closed (`>&-`), asked before anything
// opens a file that would take its place.

namespace vantrel::fwtool {

bool standardOutputClosed();

}  // namespace vantrel::fwtool
