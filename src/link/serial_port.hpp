#pragma once
// The serial port as the link uses it: opened once per job, then only the four
// synchronous calls of an exchange. The platform backend (serial_port_posix.cpp with
// serial_port_linux.cpp, or serial_port_win32.cpp) is chosen by the build; a port behind a
// network serial server (network_port.cpp) is another; the simulator supplies one more.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/wire.hpp"

namespace vantrel {

constexpr uint32_t kLinkBaud = 9600;
constexpr size_t kDriverQueueSize = 1000;  // input and output queue sizes requested from the driver

// DTR and RTS as read back from the device; `present` is false for a device without modem
// lines (a pseudo-terminal), whose DTR request is then let pass.
struct ModemLines {
    bool present = false;
    bool dtr = false;
    bool rts = false;
};

// One message of a port's own protocol with the far end, and when it went.
struct PortNote {
    std::chrono::steady_clock::time_point when;
    std::string text;
};

// What one call on the port did: how many bytes it moved, or which system call failed and the
// system's error for it, so that a report can name the call the device refused.
struct [[nodiscard]] PortCall {
    size_t moved = 0;
    const char* failedCall = nullptr;  // e.g. "read", "WriteFile"; null when the call worked
    int systemError = 0;               // errno or GetLastError(); 0 when there was none

    static PortCall done(size_t moved = 0) { return {moved, nullptr, 0}; }
    static PortCall failed(const char* call, int error, size_t moved = 0) {
        return {moved, call, error};
    }
    bool ok() const { return failedCall == nullptr; }
    explicit operator bool() const { return ok(); }
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Clears a pending error state of the device; fails when the device is gone.
    virtual PortCall clearError() = 0;
    // Discards what was received and not yet read. Never drops bytes already written.
    virtual PortCall purge() = 0;
    // Writes up to n bytes within n ms; `moved` says how many left for the device.
    virtual PortCall write(const uint8_t* data, size_t n) = 0;
    // Waits until n bytes arrived or 200 + n ms passed; `moved` says how many arrived.
    // Fails only when the call itself failed (device gone, hang-up).
    virtual PortCall read(uint8_t* data, size_t n) = 0;
    // True once a call has failed because the device went away (unplugged, hung up), so that
    // a front end can say so rather than report a bare port error.
    virtual bool hungUp() const { return false; }
    // The system's error number (errno, GetLastError()) of the last call that failed; 0 when
    // none has, or the failure had no system error behind it.
    virtual int lastError() const { return 0; }
    // The modem control lines as the port left them after opening.
    virtual ModemLines modemLines() const { return {}; }
    // What the far end said about a failure that the system's error does not tell (a network
    // server that closed the connection); empty when there is nothing.
    virtual std::string failureDetail() const { return {}; }
    // What the port said to and heard from the far end besides the data (a network port's
    // Telnet negotiation), oldest first, for a wire trace; taking them empties the list.
    virtual std::vector<PortNote> takeNotes() { return {}; }
    // The round trip to the far end in milliseconds as the port measured it (a network port:
    // from the server's answers); -1 where there is no network in between.
    virtual int roundTripMs() const { return -1; }
};

// An open port, or none (the invalid handle).
using PortHandle = std::unique_ptr<SerialPort>;

// Why an open failed, so that a front end can tell the user what to do.
// `network`: a network port that could not be reached or set up; the result's detail says why.
enum class PortOpenFailure {
    none,
    notFound,
    busy,
    noPermission,
    notASerialPort,
    configuration,
    network
};

// A program that holds the port, as the system shows it.
struct PortHolder {
    int pid = 0;
    std::string program;  // its name, empty when the system does not show it
};

struct PortOpenResult {
    PortOpenFailure failure = PortOpenFailure::none;
    int systemError = 0;  // errno or GetLastError() of the failing call
    std::optional<PortHolder> holder =
        std::nullopt;         // for `busy`, who holds the port where that is known
    std::string detail = {};  // for `network`, the whole reason in words
    // For `network`: the server refused the connection or said its port is in use (by an
    // earlier connection that has not ended yet), so a later attempt may get through.
    bool serverBusy = false;
    // For `network`: the negotiation with the server up to the failure, for a wire trace.
    std::vector<PortNote> notes = {};
    // For `network`: an answer that stays the same when asked again (the name does not resolve,
    // the server refused what the link needs), unlike a server that is not back yet.
    bool definite = false;
    // For `network`: advice that holds for a first connection only (shown after the detail, in
    // parentheses), e.g. that a server that answers no negotiation may be a raw TCP port.
    std::string hint = {};
};

// What a front end can tell the user about the port after a job that failed on it. The worker
// fills it in before it posts the final notification.
struct PortDiagnostics {
    PortOpenResult openFailure;  // why the port could not be opened (the job ended with code 10)
    bool disconnected = false;   // the device went away during the job (code 11)
    int systemError = 0;         // the system's error of the serial call that failed (code 11)
    std::string detail = {};     // the far end's words for it, where it gave any (code 11)
    int roundTripMs = -1;        // a network port's measured round trip (code 30); -1: none
    std::string internalFault = {};  // why a job ended with the generic failure (code 0)
    std::string failedCall = {};     // the system call that failed, e.g. "WriteFile" (code 11)
};

// Opens and configures the named port for the link (raw, 8N1, no flow control, DTR
// raised, the timeouts above). Returns the invalid handle (nullptr) on any failure,
// with nothing left open; `why`, when given, says what failed. Network port names
// (network_port.hpp) reach a serial server; every other name is a port of this computer.
PortHandle openComPort(const std::string& name, uint32_t baud, PortOpenResult* why = nullptr);
// A port of this computer, as openComPort opens it: the platform backend.
PortHandle openLocalPort(const std::string& name, uint32_t baud, PortOpenResult* why);
// Closes the port; harmless on the invalid handle.
void closeComPort(PortHandle& port);

// A short English description of an open failure, e.g. "in use by picocom (pid 4242)" or
// "cannot be configured: Input/output error".
std::string describeOpenFailure(const PortOpenResult& result);

// The line a front end shows below the error text of a job that ended with error code `code`:
// the open failure for code 10; for code 11 "disconnected" after a hang-up and the system's
// reason, e.g. "disconnected: Input/output error", or else the call that failed with it, e.g.
// "WriteFile failed: A device attached to the system is not functioning (error 31)". Empty when
// there is nothing the code does
// not already say. Both windows and the command line show this same line.
std::string describePortFailure(int code, const PortDiagnostics& diagnostics);

// POSIX: where a port name is opened. A bare name such as "ttyACM0" lives in /dev; anything with
// a slash is a path.
std::string devicePath(const std::string& name);

// For a program that ends while a worker still holds `port` (a second Ctrl-C): removes the
// port's lock file when it names this process, as closing the port would have. Nothing where the
// system keeps no lock files.
void removeOwnPortLock(const std::string& port);

// The system's text for an error number of the port's calls (errno, GetLastError()),
// e.g. "Input/output error".
std::string describeSystemError(int error);

}  // namespace vantrel
