#pragma once
// The serial port as the link uses it: opened once per job, then only the four
// synchronous calls of an exchange. The platform backend (serial_port_posix.cpp with
// serial_port_linux.cpp, or serial_port_win32.cpp) is chosen by the build; the simulator
// supplies a third one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Clears a pending error state of the device; false when the device is gone.
    virtual bool clearError() = 0;
    // Discards what was received and not yet read. Never drops bytes already written.
    virtual bool purge() = 0;
    // Writes up to n bytes within n ms; `written` says how many left for the device.
    virtual bool write(const uint8_t* data, size_t n, size_t& written) = 0;
    // Waits until n bytes arrived or 200 + n ms passed; `got` says how many arrived.
    // False only when the call itself failed (device gone, hang-up).
    virtual bool read(uint8_t* data, size_t n, size_t& got) = 0;
    // True once a call has failed because the device went away (unplugged, hung up), so that
    // a front end can say so rather than report a bare port error.
    virtual bool hungUp() const { return false; }
    // The system's error number (errno, GetLastError()) of the last call that failed; 0 when
    // none has, or the failure had no system error behind it.
    virtual int lastError() const { return 0; }
    // The modem control lines as the port left them after opening.
    virtual ModemLines modemLines() const { return {}; }
};

// An open port, or none (the invalid handle).
using PortHandle = std::unique_ptr<SerialPort>;

// Why an open failed, so that a front end can tell the user what to do.
enum class PortOpenFailure { none, notFound, busy, noPermission, notASerialPort, configuration };

// A program that holds the port, as the system shows it.
struct PortHolder {
    int pid = 0;
    std::string program;  // its name, empty when the system does not show it
};

struct PortOpenResult {
    PortOpenFailure failure = PortOpenFailure::none;
    int systemError = 0;  // errno or GetLastError() of the failing call
    std::optional<PortHolder> holder =
        std::nullopt;  // for `busy`, who holds the port where that is known
};

// What a front end can tell the user about the port after a job that failed on it. The worker
// fills it in before it posts the final notification.
struct PortDiagnostics {
    PortOpenResult openFailure;  // why the port could not be opened (the job ended with code 10)
    bool disconnected = false;   // the device went away during the job (code 11)
    int systemError = 0;         // the system's error of the serial call that failed (code 11)
};

// Opens and configures the named port for the link (raw, 8N1, no flow control, DTR
// raised, the timeouts above). Returns the invalid handle (nullptr) on any failure,
// with nothing left open; `why`, when given, says what failed.
PortHandle openComPort(const std::string& name, uint32_t baud, PortOpenResult* why = nullptr);
// Closes the port; harmless on the invalid handle.
void closeComPort(PortHandle& port);

// A short English description of an open failure, e.g. "in use by picocom (pid 4242)" or
// "cannot be configured: Input/output error".
std::string describeOpenFailure(const PortOpenResult& result);

// The line a front end shows below the error text of a job that ended with error code `code`:
// the open failure for code 10; for code 11 "disconnected" after a hang-up and the system's
// reason, e.g. "disconnected: Input/output error". Empty when there is nothing the code does
// not already say. Both windows and the command line show this same line.
std::string describePortFailure(int code, const PortDiagnostics& diagnostics);

// POSIX: where a port name is opened. A bare name such as "ttyACM0" lives in /dev; anything with
// a slash is a path.
std::string devicePath(const std::string& name);

// The system's text for an error number of the port's calls (errno, GetLastError()),
// e.g. "Input/output error".
std::string describeSystemError(int error);

}  // namespace vantrel
