// TCP on Winsock: non-blocking sockets, with select() keeping the deadlines (it reports a
// failed connect on every Windows version, which WSAPoll does not).
#include <winsock2.h>
// winsock2.h first
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "link/detached_call.hpp"
#include "link/serial_port.hpp"
#include "link/tcp_socket.hpp"

namespace vantrel {
namespace {

// Winsock is started once for the program and left running to its end.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

timeval timeLeft(SteadyTime deadline) {
    const auto left = std::max(
        std::chrono::microseconds(0),
        std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()));
    return {static_cast<long>(left.count() / 1'000'000),
            static_cast<long>(left.count() % 1'000'000)};
}

enum class Ready { yes, timeout, failed };

// Waits until the socket can be read (or written), or the deadline passed. A failed connect
// shows as an exception.
Ready waitFor(SOCKET socket, bool forWriting, SteadyTime deadline) {
    fd_set wanted;
    fd_set exceptions;
    FD_ZERO(&wanted);
    FD_ZERO(&exceptions);
    FD_SET(socket, &wanted);
    FD_SET(socket, &exceptions);
    timeval left = timeLeft(deadline);
    const int ready = ::select(0, forWriting ? nullptr : &wanted, forWriting ? &wanted : nullptr,
                               &exceptions, &left);
    if (ready == SOCKET_ERROR) return Ready::failed;
    return ready == 0 ? Ready::timeout : Ready::yes;
}

// A host name's addresses as the system's lookup answers them.
struct FreeAddresses {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};
struct Resolved {
    int status = 0;
    std::unique_ptr<addrinfo, FreeAddresses> addresses;
};

// Blocks as long as the name service takes: run as a DetachedCall.
Resolved resolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    Resolved resolved;
    resolved.status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    resolved.addresses.reset(addresses);
    return resolved;
}

// A server that holds back small segments until the previous ones are acknowledged (Nagle's
// algorithm, on in many servers) would otherwise wait for this side's delayed acknowledgement,
// up to 200 ms, at the end of every answer. Windows versions without the request keep their
// delay: the README says how to switch Nagle off in the server.
void acknowledgeEverySegment(SOCKET socket) {
    DWORD frequency = 1;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0,
               &returned, nullptr, nullptr);
}

// A link that breaks without a word leaves a connection that nothing ends: probes find out,
// the first after kKeepAliveIdleSeconds of silence, then one every interval (Windows sends its
// own number of them, ten on current versions).
void keepAlive(SOCKET socket) {
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = kKeepAliveIdleSeconds * 1000;
    settings.keepaliveinterval = kKeepAliveIntervalSeconds * 1000;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned,
               nullptr, nullptr);
}

// One attempt on one address; the socket, or INVALID_SOCKET with `error` set.
SOCKET connectTo(const addrinfo& address, SteadyTime deadline, int& error) {
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        error = ::WSAGetLastError();
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    error = 0;
    const Ready ready = waitFor(socket, true, deadline);
    if (ready == Ready::timeout) {
        error = WSAETIMEDOUT;
    } else if (ready == Ready::failed) {
        error = ::WSAGetLastError();
    } else {
        int length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
            0) {
            error = ::WSAGetLastError();
        }
    }
    if (error != 0) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    acknowledgeEverySegment(socket);
    keepAlive(socket);
    return socket;
}

bool meansClosed(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

}  // namespace

std::vector<std::string> TcpSocket::addressesOf(const std::string& host,
                                                std::chrono::milliseconds timeout) {
    if (!startWinsock()) return {};
    DetachedCall<Resolved> lookup([host] { return resolve(host, 1); });
    const Resolved* resolved = lookup.waitUntil(std::chrono::steady_clock::now() + timeout);
    std::vector<std::string> numeric;
    if (!resolved || resolved->status != 0) return numeric;
    for (const addrinfo* address = resolved->addresses.get(); address; address = address->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(address->ai_addr, static_cast<socklen_t>(address->ai_addrlen), text,
                          sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
            numeric.emplace_back(text);
        }
    }
    return numeric;
}

std::unique_ptr<TcpSocket> TcpSocket::connect(const std::string& host, uint16_t port,
                                              std::chrono::milliseconds timeout,
                                              ConnectFailure& why) {
    if (!startWinsock()) {
        why = {ConnectFailure::Kind::other, describeSystemError(::WSAGetLastError())};
        return nullptr;
    }
    const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
    DetachedCall<Resolved> lookup([host, port] { return resolve(host, port); });
    const Resolved* resolved = lookup.waitUntil(deadline);
    if (!resolved) {
        why = {ConnectFailure::Kind::resolve, "no answer from the name service in time"};
        return nullptr;
    }
    if (resolved->status != 0) {
        why = {ConnectFailure::Kind::resolve, describeSystemError(resolved->status)};
        return nullptr;
    }
    int error = 0;
    for (const addrinfo* address = resolved->addresses.get(); address; address = address->ai_next) {
        const SOCKET socket = connectTo(*address, deadline, error);
        if (socket != INVALID_SOCKET) {
            return std::unique_ptr<TcpSocket>(new TcpSocket(static_cast<intptr_t>(socket)));
        }
        if (error == WSAETIMEDOUT) break;
    }
    const auto kind = error == WSAECONNREFUSED ? ConnectFailure::Kind::refused
                      : error == WSAETIMEDOUT  ? ConnectFailure::Kind::timeout
                                               : ConnectFailure::Kind::other;
    why = {kind, describeSystemError(error)};
    return nullptr;
}

TcpSocket::~TcpSocket() {
    ::closesocket(static_cast<SOCKET>(handle_));
}

TcpSocket::Status TcpSocket::send(const uint8_t* data, size_t n, size_t& sent,
                                  SteadyTime deadline) {
    const SOCKET socket = static_cast<SOCKET>(handle_);
    sent = 0;
    while (sent < n) {
        const int chunk = static_cast<int>(std::min<size_t>(n - sent, 1 << 20));
        const int count = ::send(socket, reinterpret_cast<const char*>(data + sent), chunk, 0);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            lastError_ = error;
            return meansClosed(error) ? Status::closed : Status::failed;
        }
        const Ready ready = waitFor(socket, true, deadline);
        if (ready == Ready::timeout) return Status::timeout;
        if (ready == Ready::failed) {
            lastError_ = ::WSAGetLastError();
            return Status::failed;
        }
    }
    return Status::ok;
}

TcpSocket::Status TcpSocket::receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) {
    const SOCKET socket = static_cast<SOCKET>(handle_);
    got = 0;
    for (;;) {
        const int chunk = static_cast<int>(std::min<size_t>(max, 1 << 20));
        const int count = ::recv(socket, reinterpret_cast<char*>(data), chunk, 0);
        if (count > 0) {
            got = static_cast<size_t>(count);
            return Status::ok;
        }
        if (count == 0) return Status::closed;
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            lastError_ = error;
            return meansClosed(error) ? Status::closed : Status::failed;
        }
        const Ready ready = waitFor(socket, false, deadline);
        if (ready == Ready::timeout) return Status::timeout;
        if (ready == Ready::failed) {
            lastError_ = ::WSAGetLastError();
            return Status::failed;
        }
    }
}

}  // namespace vantrel
