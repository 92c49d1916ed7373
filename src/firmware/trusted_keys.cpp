/*
 * Gathers the trusted public keys into one SignaturePolicy and describes them for messages. The
 * keys of the named files go in first, then those of each folder, and the first failure ends the
 * gathering with its status, so that a half-filled policy is not returned. The description works
 * from the finished policy and looks up the folders again only when it holds no key.
 */
#include "firmware/trusted_keys.hpp"

namespace vantrel {

Result<SignaturePolicy> makeSignaturePolicy(const std::vector<std::string>& keyFiles,
                                            bool required) {
    SignaturePolicy policy;
    policy.required = required;
    for (const auto& file : keyFiles) {
        Result<PublicKey> key = readPublicKeyFile(file);
        if (!key.ok()) return key.status();
        policy.keys.push_back(std::move(key).value());
    }
    const Result<std::vector<std::string>> folders = trustedKeyFolders();
    if (!folders.ok()) return folders.status();
    for (const auto& folder : *folders) {
        Result<std::vector<PublicKey>> keys = readPublicKeyFolder(folder);
        if (!keys.ok()) return keys.status();
        for (auto& key : *keys) policy.keys.push_back(std::move(key));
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
    const Result<std::vector<std::string>> folders = trustedKeyFolders();
    // This function returns plain text and has no status to hand on, so a failed lookup puts its
    // message where the folders would stand.
    if (!folders.ok()) return "none (" + folders.status().message() + ")";
    std::string named;
    for (const auto& folder : *folders) named += (named.empty() ? "" : ", ") + folder;
    return "none (key folders: " + named + ")";
}

}  // namespace vantrel
