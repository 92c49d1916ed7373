// What the platform backends share: the words a front end uses for a failed open.
#include "link/serial_port.hpp"

#include "link/eorv.hpp"
#include "link/network_port.hpp"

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
    // A busy port's own error ("Resource temporarily unavailable") says less than the holder.
    {PortOpenFailure::none, "no error", false},
    {PortOpenFailure::notFound, "not found", true},
    {PortOpenFailure::busy, "in use by another program", false},
    {PortOpenFailure::noPermission, "no permission (join the 'dialout' group)", true},
    {PortOpenFailure::notASerialPort, "not a serial port", true},
    {PortOpenFailure::configuration, "cannot be configured", true},
    {PortOpenFailure::network, "cannot be reached", true},
};

// The holder that users meet most, and what to do about it.
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kModemManagerHint =
    "; ModemManager probes new serial ports: wait a few seconds, or tell it to leave this "
    "adapter alone";

std::string withSystemText(std::string text, int error) {
    if (error != 0) text += ": " + describeSystemError(error);
    return text;
}

std::string describeHolder(const PortHolder& holder) {
    const std::string program = holder.program.empty() ? "another program" : holder.program;
    std::string text = "in use by " + program + " (pid " + std::to_string(holder.pid) + ")";
    if (holder.program == kModemManager) text += kModemManagerHint;
    return text;
}

}  // namespace

PortHandle openComPort(const std::string& name, uint32_t baud, PortOpenResult* why) {
    if (isNetworkPortName(name)) return openNetworkPort(name, baud, why);
    return openLocalPort(name, baud, why);
}

std::string describeOpenFailure(const PortOpenResult& result) {
    if (result.failure == PortOpenFailure::network && !result.detail.empty()) {
        return result.hint.empty() ? result.detail : result.detail + " (" + result.hint + ")";
    }
    if (result.failure == PortOpenFailure::busy && result.holder) {
        return describeHolder(*result.holder);
    }
    for (const auto& entry : kFailureTexts) {
        if (entry.failure != result.failure) continue;
        return entry.withSystemText ? withSystemText(entry.text, result.systemError) : entry.text;
    }
    return withSystemText("cannot be opened", result.systemError);
}

std::string describePortFailure(int code, const PortDiagnostics& diagnostics) {
    if (code == err::kPortNotReady && diagnostics.openFailure.failure != PortOpenFailure::none) {
        return describeOpenFailure(diagnostics.openFailure);
    }
    if (code == err::kNoAnswer && diagnostics.roundTripMs >= 0) {
        // A slow network, not the logger, may be what let the answers come too late.
        return "over the network, whose round trip the port measured at " +
               std::to_string(diagnostics.roundTripMs) + " ms";
    }
    if (code == 0 && !diagnostics.internalFault.empty()) {
        return "internal fault: " + diagnostics.internalFault;
    }
    if (code != err::kPortIo) return {};
    if (diagnostics.disconnected && !diagnostics.detail.empty()) {
        return withSystemText("disconnected: " + diagnostics.detail, diagnostics.systemError);
    }
    if (diagnostics.disconnected) return withSystemText("disconnected", diagnostics.systemError);
    if (diagnostics.systemError == 0) return {};
    if (diagnostics.failedCall.empty()) return describeSystemError(diagnostics.systemError);
    return diagnostics.failedCall + " failed: " + describeSystemError(diagnostics.systemError) +
           " (error " + std::to_string(diagnostics.systemError) + ")";
}

}  // namespace vantrel
