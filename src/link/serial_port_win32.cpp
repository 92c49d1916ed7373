// The serial port on Windows: one synchronous handle opened exclusively, configured from
// scratch, with the read and write timeouts left to the driver.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "link/serial_port.hpp"

namespace vantrel {
namespace {

// "\\.\" reaches every COM port, also those numbered above 9.
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";
// The five special characters are unused (no XON/XOFF, no error or event character) and set
// to a space.
constexpr char kUnusedCharacter = 0x20;

// How GetLastError() of CreateFileW maps onto what the user is told. A COM port that another
// program holds answers with ERROR_ACCESS_DENIED.
struct SystemErrorFailure {
    DWORD error;
    PortOpenFailure failure;
};
constexpr SystemErrorFailure kOpenErrors[] = {
    // {GetLastError(), failure}
    {ERROR_FILE_NOT_FOUND, PortOpenFailure::notFound},
    {ERROR_PATH_NOT_FOUND, PortOpenFailure::notFound},
    {ERROR_INVALID_NAME, PortOpenFailure::notFound},
    {ERROR_BAD_PATHNAME, PortOpenFailure::notFound},
    {ERROR_NO_UNICODE_TRANSLATION, PortOpenFailure::notFound},
    {ERROR_ACCESS_DENIED, PortOpenFailure::busy},
    {ERROR_SHARING_VIOLATION, PortOpenFailure::busy},
    {ERROR_BUSY, PortOpenFailure::busy},
};

PortOpenFailure failureForSystemError(DWORD error) {
    for (const auto& entry : kOpenErrors) {
        if (entry.error == error) return entry.failure;
    }
    return PortOpenFailure::configuration;
}

// Owns a handle from CreateFileW.
class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle& operator=(UniqueHandle&&) = delete;
    ~UniqueHandle() {
        if (valid()) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// ReadFile and WriteFile count in DWORDs; the link never moves more than a line at once.
DWORD clampToDword(size_t n) {
    return static_cast<DWORD>(std::min<size_t>(n, MAXDWORD));
}

class Win32SerialPort : public SerialPort {
  public:
    explicit Win32SerialPort(UniqueHandle handle) : handle_(std::move(handle)) {}

    PortCall clearError() override {
        // The error flags and the queue status are of no interest; the call clears the error
        // state that would otherwise block further reads and writes.
        DWORD errors = 0;
        COMSTAT status{};
        return kept("ClearCommError", ::ClearCommError(handle_.get(), &errors, &status), 0);
    }

    PortCall purge() override {
        // A synchronous write has finished before it returns, so clearing the transmit side
        // never drops a frame already written.
        return kept("PurgeComm", ::PurgeComm(handle_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR), 0);
    }

    PortCall write(const uint8_t* data, size_t n) override {
        DWORD done = 0;
        const BOOL ok = ::WriteFile(handle_.get(), data, clampToDword(n), &done, nullptr);
        return kept("WriteFile", ok, done);
    }

    PortCall read(uint8_t* data, size_t n) override {
        // The driver's timeouts end the read after 200 ms plus 1 ms per requested byte.
        DWORD done = 0;
        const BOOL ok = ::ReadFile(handle_.get(), data, clampToDword(n), &done, nullptr);
        return kept("ReadFile", ok, done);
    }

    int lastError() const override { return static_cast<int>(lastError_); }
    // DTR was raised with the port's opening; RTS stays low (RTS_CONTROL_DISABLE).
    ModemLines modemLines() const override { return {true, true, false}; }

  private:
    // The result of `call`, with GetLastError() kept when it failed.
    PortCall kept(const char* call, BOOL ok, DWORD moved) {
        if (ok) return PortCall::done(moved);
        lastError_ = ::GetLastError();
        return PortCall::failed(call, static_cast<int>(lastError_), moved);
    }

    UniqueHandle handle_;
    DWORD lastError_ = 0;
};

// The port name as UTF-16; false when it is not valid UTF-8.
bool toWide(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > static_cast<size_t>(INT_MAX)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const int bytes = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(),
                                 length) == length;
}

// 8N1 at the given rate in binary mode, and nothing else: no parity check, no flow control
// of any kind, no character replacement, no abort on error, DTR and RTS under program control
// (both start low; DTR is raised afterwards).
DCB linkSettings(uint32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = kUnusedCharacter;
    dcb.XoffChar = kUnusedCharacter;
    dcb.ErrorChar = kUnusedCharacter;
    dcb.EofChar = kUnusedCharacter;
    dcb.EvtChar = kUnusedCharacter;
    return dcb;
}

// A read of n bytes waits until they are all there or 200 + n ms have passed; a write of n
// bytes is allowed n ms.
COMMTIMEOUTS linkTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = kReadTimeoutPerByteMs;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutBaseMs;
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = 0;
    return timeouts;
}

// Settings, queue sizes, timeouts and DTR, in this order; stops at the first call that fails.
bool configurePort(HANDLE handle, uint32_t baud) {
    DCB dcb = linkSettings(baud);
    COMMTIMEOUTS timeouts = linkTimeouts();
    const auto queueSize = static_cast<DWORD>(kDriverQueueSize);
    return ::SetCommState(handle, &dcb) != 0 && ::SetupComm(handle, queueSize, queueSize) != 0 &&
           ::SetCommTimeouts(handle, &timeouts) != 0 && ::EscapeCommFunction(handle, SETDTR) != 0;
}

PortHandle failWith(PortOpenResult* why, PortOpenFailure failure, DWORD error) {
    if (why) *why = PortOpenResult{failure, static_cast<int>(error), std::nullopt};
    return nullptr;
}

}  // namespace

PortHandle openLocalPort(const std::string& name, uint32_t baud, PortOpenResult* why) {
    std::wstring wideName;
    if (!toWide(name, wideName)) return failWith(why, PortOpenFailure::notFound, ::GetLastError());
    const std::wstring path = kDevicePrefix + wideName;

    // Share mode 0: nobody else gets the port while it is open. Flags 0: synchronous calls.
    UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        return failWith(why, failureForSystemError(error), error);
    }
    if (!configurePort(handle.get(), baud)) {
        return failWith(why, PortOpenFailure::configuration, ::GetLastError());
    }

    if (why) *why = PortOpenResult{};
    return std::make_unique<Win32SerialPort>(std::move(handle));
}

void removeOwnPortLock(const std::string&) {}

std::string describeSystemError(int error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : std::string();
    ::LocalFree(text);
    // The system's texts end with a full stop and a line end; ours continue after them.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

void closeComPort(PortHandle& port) {
    port.reset();
}

}  // namespace vantrel
