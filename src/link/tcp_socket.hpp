#pragma once
// A TCP connection with deadlines, for the network serial ports. The platform's sockets are in
// tcp_socket_posix.cpp and tcp_socket_win32.cpp; everything above them is shared.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

using SteadyTime = std::chrono::steady_clock::time_point;

// TCP keepalive on every connection: the first probe after this many seconds without traffic,
// then one every interval; the connection ends after that many unanswered probes.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 3;

// Why a connection could not be made.
struct ConnectFailure {
    enum class Kind { none, resolve, refused, timeout, other };
    Kind kind = Kind::none;
    std::string text;  // the system's words for it, e.g. "Name or service not known"
};

// A connection's bytes both ways with deadlines: a TCP connection, or TLS over one.
class ByteStream {
  public:
    enum class Status { ok, timeout, closed, failed };
    virtual ~ByteStream() = default;
    // Sends all n bytes, waiting for room until `deadline`; `sent` says how many left.
    virtual Status send(const uint8_t* data, size_t n, size_t& sent, SteadyTime deadline) = 0;
    // Waits until some bytes arrived (at most `max`) or `deadline` passed; `got` says how many.
    // `closed` when the server ended the connection.
    virtual Status receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) = 0;
    // The system's error number of the last call that failed (errno, WSAGetLastError()).
    virtual int lastError() const = 0;
    // Why the stream failed where the system's error does not say it (a TLS alert); empty else.
    virtual std::string failureText() const { return {}; }
};

class TcpSocket : public ByteStream {
  public:
    // Connects to `host` (a name, an IPv4 or an IPv6 address) on `port`, trying each address
    // the name resolves to, all within `timeout` (name lookup included). Small writes leave at
    // once (no Nagle delay). Null with `why` filled on failure.
    static std::unique_ptr<TcpSocket> connect(const std::string& host, uint16_t port,
                                              std::chrono::milliseconds timeout,
                                              ConnectFailure& why);
    // The numeric addresses `host` resolves to (itself for an address), within `timeout`; none
    // when it does not resolve in time.
    static std::vector<std::string> addressesOf(const std::string& host,
                                                std::chrono::milliseconds timeout);
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    Status send(const uint8_t* data, size_t n, size_t& sent, SteadyTime deadline) override;
    Status receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) override;
    int lastError() const override { return lastError_; }

  private:
    explicit TcpSocket(intptr_t handle) : handle_(handle) {}
    intptr_t handle_;
    int lastError_ = 0;
};

}  // namespace vantrel
