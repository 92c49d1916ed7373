#include "fwtool/signing.hpp"

#include "firmware/firmware_file.hpp"
#include "firmware/overview.hpp"
#include "firmware/signature.hpp"
#include "fwtool/input.hpp"

namespace vantrel::fwtool {

namespace {

// One word for a POSIX shell, quoted only when it needs to be.
std::string shellWord(const std::string& word) {
    // An empty word counts as not plain, because unquoted it would vanish from the command line.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_-./+:@%,=") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string trustedCommentFor(const TBl3FileHeader& header) {
    const OverviewRow row = overviewRow(header);
    return row.firmware + " " + row.version + " for platform " + row.platform + ", print " +
           row.print + ", built " + row.date;
}

std::string signingHint(const std::string& path, const TBl3FileHeader& header) {
    return "Sign it with the maker's key (writes " + shellWord(signatureFileOf(path)) +
           ", which goes with the file):\n  minisign -S -m " + shellWord(path) + " -t " +
           shellWord(trustedCommentFor(header)) + "\n";
}

Result<std::string> checkedSignatureLine(const std::string& path, const SignaturePolicy& policy) {
    const Result<std::string> text = readFirmwareText(path);
    if (!text.ok()) return Status::failure(kFwFailure, text.status().message());
    const SignatureVerdict verdict = checkFileSignature(path, *text, policy);
    if (!verdict.acceptable()) return Status::failure(kFwFailure, signatureRefusal(verdict));
    return "  signature   " + signatureSummary(verdict) + "\n";
}

}  // namespace vantrel::fwtool
