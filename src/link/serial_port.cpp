// What the platform backends share: the words a front end uses for a failed open.
#include "link/serial_port.hpp"

#include <system_error>

#include "link/eorv.hpp"

namespace vantrel {
namespace {

// What the user is told for each reason an open fails, and whether the system's own text for
// the error helps: it does where the reason alone does not say what went wrong.
struct FailureText {
    PortOpenFailure failure;
    const char* text;
    bool withSystemText;
};
constexpr FailureText kFailureTexts[] = {
    // {failure, text, add the system's text}
    {PortOpenFailure::none, "no error", false},
    {PortOpenFailure::notFound, "not found", false},
    {PortOpenFailure::busy, "in use by another program", false},
    {PortOpenFailure::noPermission, "no permission (join the 'dialout' group)", false},
    {PortOpenFailure::notASerialPort, "not a serial port", false},
    {PortOpenFailure::configuration, "cannot be configured", true},
};

}  // namespace

std::string describeOpenFailure(const PortOpenResult& result) {
    for (const auto& entry : kFailureTexts) {
        if (entry.failure != result.failure) continue;
        std::string text = entry.text;
        if (entry.withSystemText && result.systemError != 0) {
            text += ": " + std::system_category().message(result.systemError);
        }
        return text;
    }
    return "cannot be opened";
}

std::string describePortFailure(int code, const PortDiagnostics& diagnostics) {
    if (code == err::kPortNotReady && diagnostics.openFailure.failure != PortOpenFailure::none) {
        return describeOpenFailure(diagnostics.openFailure);
    }
    if (code == err::kPortIo && diagnostics.disconnected) return "disconnected";
    return {};
}

}  // namespace vantrel
