#include "procedure/settings.hpp"

namespace vantrel {

std::atomic<bool> gCheckClass{true};
std::atomic<bool> gCheckPlatform{true};
std::atomic<bool> gCheckModel{true};
std::atomic<bool> gFormatMemory{false};
std::atomic<bool> gReadInfoOnly{false};
// The update procedure offers the info-only run.
std::atomic<bool> gInfoOnlyAvailable{true};
std::atomic<int32_t> gFileMode{0};

JobSettings currentSettings() {
    return {gCheckClass, gCheckPlatform, gCheckModel, gFormatMemory, gReadInfoOnly};
}

void resetSettings() {
    gCheckClass = true;
    gCheckPlatform = true;
    gCheckModel = true;
    gFormatMemory = false;
    gReadInfoOnly = false;
    gInfoOnlyAvailable = true;
    gFileMode = 0;
    gCancel = false;
}

}  // namespace vantrel
