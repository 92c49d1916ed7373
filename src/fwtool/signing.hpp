#pragma once
// What vantrel-fw says about signatures: the minisign command that signs a file it just built,
// and the verdict on a checked file's signature.
#include <string>

#include "firmware/header.hpp"
#include "firmware/signature.hpp"
#include "link/status.hpp"

namespace vantrel::fwtool {

// The trusted comment a file is signed with: class, version, platform, print and date, e.g.
// "Vantrel 1.30 for platform F5335, print A9f, built 16.12.2026 14:03:11".
std::string trustedCommentFor(const TBl3FileHeader& header);

// The lines that tell the firmware engineer how to sign `path` with minisign (here or on the
// machine that keeps the secret key).
std::string signingHint(const std::string& path, const TBl3FileHeader& header);

// The signature of `path` under `policy`: the summary's line "  signature   ...". A failure
// (kFwFailure) with the reason when the policy refuses it.
Result<std::string> checkedSignatureLine(const std::string& path, const SignaturePolicy& policy);

}  // namespace vantrel::fwtool
