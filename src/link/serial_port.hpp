#pragma once
// The serial port as the link uses it: opened once per job, then only the four
// synchronous calls of an exchange. The platform backend (serial_port_posix.cpp,
// serial_port_win32.cpp) is chosen by the build; the simulator supplies a third one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

constexpr uint32_t kLinkBaud = 9600;
constexpr int kReadTimeoutBaseMs = 200;   // a read of n bytes waits at most 200 ms + 1 ms per byte
constexpr int kReadTimeoutPerByteMs = 1;
constexpr int kWriteTimeoutPerByteMs = 1; // a write of n bytes is allowed n ms
constexpr size_t kDriverQueueSize = 1000; // input and output queue sizes requested from the driver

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
};

// An open port, or none (the invalid handle).
using PortHandle = std::unique_ptr<SerialPort>;

// Why an open failed, so that a front end can tell the user what to do.
enum class PortOpenFailure { none, notFound, busy, noPermission, notASerialPort, configuration };

struct PortOpenResult {
    PortOpenFailure failure = PortOpenFailure::none;
    int systemError = 0;  // errno or GetLastError() of the failing call
};

// What a front end can tell the user about the port after a job that failed on it. The worker
// fills it in before it posts the final notification.
struct PortDiagnostics {
    PortOpenResult openFailure;  // why the port could not be opened (the job ended with code 10)
    bool disconnected = false;   // the device went away during the job (code 11)
};

// Opens and configures the named port for the link (raw, 8N1, no flow control, DTR
// raised, the timeouts above). Returns the invalid handle (nullptr) on any failure,
// with nothing left open; `why`, when given, says what failed.
PortHandle openComPort(const std::string& name, uint32_t baud, PortOpenResult* why = nullptr);
// Closes the port; harmless on the invalid handle.
void closeComPort(PortHandle& port);

// A short English description of an open failure, e.g. "in use by another program".
std::string describeOpenFailure(const PortOpenResult& result);

// What to tell the user about the port of a job that ended with error code `code`: the open
// failure for code 10, "disconnected" for code 11 after a hang-up; empty when there is nothing
// the code does not already say.
std::string describePortFailure(int code, const PortDiagnostics& diagnostics);

}  // namespace vantrel
