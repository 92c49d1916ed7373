#pragma once
// Files the programs write whole (a firmware file, a memory dump): written beside the target in
// a file created here, then renamed over it, so that a reader never sees half a file and no link,
// device or pipe at the target or beside it is written through.
#include <string>
#include <string_view>

namespace vantrel {

// Why `path` may not be replaced: empty when nothing is there or a regular file is; else what is
// there ("a symbolic link", "a directory", "a device", "a named pipe", ...).
std::string replaceProblem(const std::string& path);

// Writes `text` into a new file beside `target` (`target`.part, or .part.1 ... when that name is
// taken), created exclusively. Sets `written` to its name; returns the reason when it could not.
std::string writeBeside(const std::string& target, std::string_view text, std::string& written);

// Renames `written` over `target`; on failure removes `written` and returns the reason.
std::string replaceWith(const std::string& written, const std::string& target);

// The three steps: refuses a target that is not a regular file, writes beside, renames. Returns
// the reason when `path` was left as it was; empty when it holds `text`.
std::string replaceWhole(const std::string& path, std::string_view text);

}  // namespace vantrel
