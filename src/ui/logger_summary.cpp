/*
 * Collects from a job's notifications what its logger was before, and formats versions as text.
 * Class and version arrive as separate notifications, so an accepted class sets a flag that lets
 * the next version count. The first identity answer and the first one from the application are
 * tracked apart, each with its own flag.
 */
#include "ui/logger_summary.hpp"

#include "firmware/catalogue.hpp"
#include "link/eorv.hpp"
#include "ui/texts.hpp"

namespace vantrel {

void LoggerSummary::noted(const Notification& n) {
    notedIdentity(n);
    if (n.kind == kind::kError && n.value == err::kUpToDate) upToDate = true;
    if (n.kind == kind::kClass && loggerClass.empty()) {
        // A class without an application name leaves loggerClass empty, so a later application
        // answer can still fill it.
        if (const auto application = applicationClassName(n.value)) {
            loggerClass = *application;
            versionPending_ = true;  // the version answer follows
        }
    } else if (n.kind == kind::kVersion && versionPending_) {
        versionBefore = versionText(n.value);
        versionPending_ = false;
    }
}

// The first answer of the run, whoever gave it.
void LoggerSummary::notedIdentity(const Notification& n) {
    if (n.kind == kind::kClass && classCode < 0) {
        classCode = n.value;
        identityPending_ = true;
    } else if (n.kind == kind::kVersion && identityPending_) {
        versionWord = n.value;
        identityPending_ = false;
    } else if (n.kind == kind::kBlid && blid < 0) {
        blid = n.value;
    }
}

std::string versionText(int32_t word) {
    // 0x0110 gives "1.16" and 0x0105 gives "1.05": the minor number has at least two digits.
    return format("%d.%.2d", (word >> 8) & 0xFF, word & 0xFF);
}

std::string versionOfSource(const SharedFirmware& file, int32_t source) {
    TBl3FileHeader header;
    getHeader(file, source, header);
    return format("%d.%.2d", header.orv_verH, header.orv_verL);
}

}  // namespace vantrel
