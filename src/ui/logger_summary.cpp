#include "ui/logger_summary.hpp"

#include "firmware/catalogue.hpp"
#include "firmware/identity.hpp"
#include "link/device_protocol.hpp"
#include "ui/texts.hpp"

namespace vantrel {

void LoggerSummary::noted(const Notification& n) {
    if (n.kind == kind::kClass && loggerClass.empty()) {
        const auto cls = static_cast<uint16_t>(n.value & 0xFFFF);
        if (!protocol::isBootloaderClass(cls)) {
            loggerClass = classToStr(cls, 0xFFFF);
            versionPending_ = true;  // the version answer follows
        }
    } else if (n.kind == kind::kVersion && versionPending_) {
        versionBefore = versionText(n.value);
        versionPending_ = false;
    }
}

std::string versionText(int32_t word) {
    return format("%d.%.2d", (word >> 8) & 0xFF, word & 0xFF);
}

std::string versionOfSource(int32_t source) {
    TBl3FileHeader header;
    getHeader(source, header);
    return format("%d.%.2d", header.orv_verH, header.orv_verL);
}

}  // namespace vantrel
