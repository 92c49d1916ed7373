#include "ui/logger_note.hpp"

#include "ui/texts.hpp"

namespace vantrel {

const char* loggerNote(LoggerStep last) {
    switch (last) {
        case LoggerStep::none:
        case LoggerStep::applicationAnswered:
            return nullptr;
        case LoggerStep::switchRequested:
            // Sent, but no bootloader answered: it may have switched or not.
            return text::kMayWaitInBootloader;
        case LoggerStep::switched:
            return text::kLeftInBootloader;
        case LoggerStep::foundInBootloader:
            return text::kFoundInBootloader;
        case LoggerStep::begun:
        case LoggerStep::writing:
            return text::kLeftInBootloaderIncomplete;
        case LoggerStep::vectorTableDone:
            // Every line is written and read back; only the finish request is missing.
            return text::kMayWaitInBootloader;
        case LoggerStep::finishRequested:
            return text::kRestartingWithNewFirmware;
        case LoggerStep::stayedInApplication:
            return text::kStayedInApplication;
    }
    return nullptr;
}

}  // namespace vantrel
