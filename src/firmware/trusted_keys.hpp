#pragma once
// Which makers' keys the program trusts: the key files named with --trusted-key, then every
// "*.pub" file in the key folders (trustedKeyFolders). Every program and window makes its
// signature policy here, once at its start.
#include <string>
#include <vector>

#include "firmware/signature.hpp"
#include "link/status.hpp"

namespace vantrel {

// The folders whose "*.pub" files are trusted keys, the user's first. Linux:
// $XDG_CONFIG_HOME/vantrel-update/trusted-keys (default ~/.config/...) and
// /etc/vantrel-update/trusted-keys; Windows: %APPDATA%\vantrel-update\trusted-keys and the
// folder trusted-keys beside the .exe (a program on a USB stick brings its keys along).
// A folder this system cannot name fails (kTrustedKeyRefused): its keys would be dropped in
// silence.
Result<std::vector<std::string>> trustedKeyFolders();

// The policy from the named key files, the key folders and --require-signature. A key file that
// cannot be read or is malformed fails (kTrustedKeyRefused): a key the user meant to trust must
// not be dropped in silence, least of all the only one (which would turn the check off).
Result<SignaturePolicy> makeSignaturePolicy(const std::vector<std::string>& keyFiles,
                                            bool required);

// Which keys `policy` trusts, for a technician who checks a file: "1CD36B5E4C215E27
// (/etc/.../maker.pub), ..." or "none (key folders: ...)".
std::string describeTrustedKeys(const SignaturePolicy& policy);

constexpr const char* kTrustedKeyHelp =
    "Trust this minisign public key file (repeatable; the *.pub files in the trusted-keys folders "
    "count too): a firmware file must then be signed by a trusted key (FILE.minisig beside it)";
// The key folders as the help names them, on this platform.
extern const char* const kKeyFoldersHelp;
// --require-signature's help: where the keys it needs come from.
std::string requireSignatureHelp();

}  // namespace vantrel
