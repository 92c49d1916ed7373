#pragma once
// Files the programs write whole (a firmware file, a memory dump): written beside the target in
// a file created here, then renamed over it, so that a reader never sees half a file and no link,
// device or pipe at the target or beside it is written through.
#include <string>
#include <string_view>

#include "firmware/refusal_codes.hpp"
#include "link/status.hpp"

namespace vantrel {

// A failure here has the code kFileNotWritten and says why, without the path (the caller names
// it): "a symbolic link is there, not a regular file", "Permission denied".

// Whether `path` may be replaced: nothing is there, or a regular file is; else a failure that
// says what is there ("a symbolic link", "a directory", "a device", "a named pipe", ...).
Status checkReplaceable(const std::string& path);

// Writes `text` into a new file beside `target` (`target`.part, or .part.1 ... when that name is
// taken), created exclusively; its name.
Result<std::string> writeBeside(const std::string& target, std::string_view text);

// Renames `written` over `target`; on failure removes `written`.
Status replaceWith(const std::string& written, const std::string& target);

// The three steps: refuses a target that is not a regular file, writes beside, renames. A
// failure leaves `path` as it was.
Status replaceWhole(const std::string& path, std::string_view text);

}  // namespace vantrel
