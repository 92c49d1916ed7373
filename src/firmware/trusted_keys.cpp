#include "firmware/trusted_keys.hpp"

namespace vantrel {

SignaturePolicy makeSignaturePolicy(const std::vector<std::string>& keyFiles, bool required) {
    SignaturePolicy policy;
    policy.required = required;
    for (const auto& file : keyFiles) policy.keys.push_back(readPublicKeyFile(file));
    for (const auto& folder : trustedKeyFolders()) {
        for (auto& key : readPublicKeyFolder(folder)) policy.keys.push_back(std::move(key));
    }
    return policy;
}

std::string requireSignatureHelp() {
    return std::string(
               "Refuse firmware files without a valid signature by a trusted key, also "
               "when no key is known. The keys: --trusted-key and the *.pub files in ") +
           kKeyFoldersHelp;
}

std::string describeTrustedKeys(const SignaturePolicy& policy) {
    std::string text;
    for (const auto& key : policy.keys) {
        text += (text.empty() ? "" : ", ") + keyIdText(key.id) + " (" + key.source + ")";
    }
    if (!text.empty()) return text;
    std::string folders;
    for (const auto& folder : trustedKeyFolders())
        folders += (folders.empty() ? "" : ", ") + folder;
    return "none (key folders: " + folders + ")";
}

}  // namespace vantrel
