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

}  // namespace vantrel
