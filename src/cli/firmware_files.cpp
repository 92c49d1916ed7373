/*
 * Loads a firmware file, or its header alone, and reshapes the loader's failure for the command
 * line. Both entry points send failures through one helper, which drops the loader's own status
 * code and escapes the reason once, so callers can print the message as it stands.
 */
#include "cli/firmware_files.hpp"

#include <utility>

#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/trusted_keys.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

// Exit 4 with the loader's reason, shown escaped.
Status refused(const Status& why, FirmwareRefusal* refusal,
               std::optional<SignatureVerdict> signature = std::nullopt) {
    std::string reason = shownText(why.message());
    // Copies the reason, because the next line moves it into the Status; swapping the two would
    // leave `refusal` without its text.
    if (refusal) *refusal = {reason, std::move(signature)};
    return Status::failure(exitcode::kFirmwareFile, std::move(reason));
}

}  // namespace

Result<SharedFirmware> loadFirmwareFile(const std::string& path, const SignaturePolicy& policy,
                                        FirmwareRefusal* refusal) {
    CheckedFirmware checked = loadCheckedFirmware(path, policy);
    // Success returns here and leaves `*refusal` untouched.
    if (checked.file.ok()) return std::move(checked.file);
    return refused(checked.file.status(), refusal,
                   checked.refusedForSignature() ? std::optional(checked.signature) : std::nullopt);
}

Result<TBl3FileHeader> readFileHeader(const std::string& path) {
    Result<TBl3FileHeader> header = readFirmwareHeaderFile(path);
    if (!header.ok()) return refused(header.status(), nullptr);
    return header;
}

}  // namespace vantrel
