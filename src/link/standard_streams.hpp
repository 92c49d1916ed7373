#pragma once
// A program started with standard input, output or error closed (`2>&-`) would hand that
// descriptor to the next file it opens: a serial port would then receive the messages meant
// for the terminal, in the middle of an update. Every program calls this first, before it
// opens anything.
namespace vantrel {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed.
void openMissingStandardStreams();

}  // namespace vantrel
