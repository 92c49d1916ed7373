#pragma once
// The codes a Status of this folder carries: the exit status a program ends with for that
// refusal. The command line's table of exit statuses takes them from here.

namespace vantrel {

// A firmware file refused before anything was sent: it cannot be read, is no firmware file the
// update can use, or its signature is refused.
constexpr int kFirmwareFileRefused = 4;
// A trusted key (named with --trusted-key or found in a key folder) that cannot be read: a
// mistake in how the program was started, as a wrong argument is.
constexpr int kTrustedKeyRefused = 2;
// A file the program writes whole (file_replace.hpp) that could not be written.
constexpr int kFileNotWritten = 5;

}  // namespace vantrel
