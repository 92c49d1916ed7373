/*
 * Aliases five fields of the program job's settings as globals and resets them in place.
 */
#include "procedure/settings.hpp"

namespace vantrel {

namespace {

JobSettings& programSettings() {
    return programJob()->settings;
}

}  // namespace

bool& gCheckClass = programSettings().checkClass;
bool& gCheckPlatform = programSettings().checkPlatform;
bool& gCheckModel = programSettings().checkModel;
bool& gFormatMemory = programSettings().formatMemory;
bool& gReadInfoOnly = programSettings().readInfoOnly;
std::atomic<int32_t> gFileMode{0};

void resetSettings() {
    // Assigns into the existing object, so the references above stay bound and show the defaults.
    programSettings() = JobSettings{};
    gFileMode = 0;
    gCancel = false;
}

}  // namespace vantrel
