#include "cli/firmware_files.hpp"

#include <exception>

#include "firmware/firmware_check.hpp"
#include "firmware/firmware_file.hpp"
#include "firmware/trusted_keys.hpp"
#include "ui/shown_text.hpp"
#include "ui/texts.hpp"

namespace vantrel {

namespace {

Status refused(const std::exception& e, FirmwareRefusal* refusal,
               std::optional<SignatureVerdict> signature = std::nullopt) {
    std::string reason = shownText(e.what());
    if (refusal) *refusal = {reason, std::move(signature)};
    return Status::failure(exitcode::kFirmwareFile, std::move(reason));
}

}  // namespace

Result<SignaturePolicy> readSignaturePolicy(const std::vector<std::string>& keyFiles,
                                            bool required) {
    try {
        return makeSignaturePolicy(keyFiles, required);
    } catch (const SignatureFormatError& e) {
        return Status::failure(exitcode::kUsage, e.what());
    }
}

Result<SharedFirmware> loadFirmwareFile(const std::string& path, const SignaturePolicy& policy,
                                        FirmwareRefusal* refusal) {
    try {
        return loadCheckedFirmware(path, policy);
    } catch (const SignatureRefused& e) {
        return refused(e, refusal, e.verdict);
    } catch (const std::exception& e) {
        return refused(e, refusal);
    }
}

Result<TBl3FileHeader> readFirmwareHeader(const std::string& path) {
    try {
        return readFirmwareHeaderFile(path);
    } catch (const std::exception& e) {
        return refused(e, nullptr);
    }
}

}  // namespace vantrel
