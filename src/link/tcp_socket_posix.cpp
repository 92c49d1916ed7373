// TCP on POSIX sockets: non-blocking, with poll() keeping the deadlines.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "link/detached_call.hpp"
#include "link/poll_wait_posix.hpp"
#include "link/tcp_socket.hpp"

namespace vantrel {
namespace {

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
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    Resolved resolved;
    resolved.status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    resolved.addresses.reset(addresses);
    return resolved;
}

std::string lookupFailureText(int status) {
    if (status == EAI_SYSTEM) return std::generic_category().message(errno);
    return ::gai_strerror(status);
}

// A link that breaks without a word (a switch loses power, a VPN drops) leaves a connection
// that nothing ends: probes find out. Where the system lets the program say when, the first goes
// after kKeepAliveIdle of silence and the connection ends after kKeepAliveProbes unanswered ones.
void keepAlive(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    const int idle = kKeepAliveIdleSeconds;
    const int interval = kKeepAliveIntervalSeconds;
    const int probes = kKeepAliveProbes;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

// One attempt on one address; the descriptor, or -1 with `error` set (ETIMEDOUT: out of time).
int connectTo(const addrinfo& address, SteadyTime deadline, int& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    const int revents = waitFor(fd, POLLOUT, deadline);
    socklen_t length = sizeof error;
    error = 0;
    if (revents == 0) {
        error = ETIMEDOUT;
    } else if (revents < 0) {
        error = errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    keepAlive(fd);
    return fd;
}

// A server that holds back small segments until the previous ones are acknowledged (Nagle's
// algorithm, on in many servers) would otherwise wait for this side's delayed acknowledgement,
// some 40 ms, at the end of every answer: the acknowledgement goes at once. The system resets
// this after a while, so it is asked again after every receive. Where there is no such
// option, nothing is done.
void acknowledgeAtOnce([[maybe_unused]] int fd) {
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

}  // namespace

std::vector<std::string> TcpSocket::addressesOf(const std::string& host,
                                                std::chrono::milliseconds timeout) {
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
    const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
    DetachedCall<Resolved> lookup([host, port] { return resolve(host, port); });
    const Resolved* resolved = lookup.waitUntil(deadline);
    if (!resolved) {
        why = {ConnectFailure::Kind::resolve, "no answer from the name service in time"};
        return nullptr;
    }
    if (resolved->status != 0) {
        why = {ConnectFailure::Kind::resolve, lookupFailureText(resolved->status)};
        return nullptr;
    }
    int error = 0;
    for (const addrinfo* address = resolved->addresses.get(); address; address = address->ai_next) {
        const int fd = connectTo(*address, deadline, error);
        if (fd >= 0) return std::unique_ptr<TcpSocket>(new TcpSocket(fd));
        if (error == ETIMEDOUT) break;
    }
    const auto kind = error == ECONNREFUSED ? ConnectFailure::Kind::refused
                      : error == ETIMEDOUT  ? ConnectFailure::Kind::timeout
                                            : ConnectFailure::Kind::other;
    why = {kind, std::generic_category().message(error)};
    return nullptr;
}

TcpSocket::~TcpSocket() {
    ::close(static_cast<int>(handle_));
}

TcpSocket::Status TcpSocket::send(const uint8_t* data, size_t n, size_t& sent,
                                  SteadyTime deadline) {
    const int fd = static_cast<int>(handle_);
    sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL: a closed connection is an error here, not a SIGPIPE for the program.
        const ssize_t count = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            return errno == EPIPE || errno == ECONNRESET ? Status::closed : Status::failed;
        }
        const int revents = waitFor(fd, POLLOUT, deadline);
        if (revents == 0) return Status::timeout;
        if (revents < 0) {
            lastError_ = errno;
            return Status::failed;
        }
    }
    return Status::ok;
}

TcpSocket::Status TcpSocket::receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) {
    const int fd = static_cast<int>(handle_);
    got = 0;
    for (;;) {
        const ssize_t count = ::recv(fd, data, max, 0);
        if (count > 0) {
            got = static_cast<size_t>(count);
            acknowledgeAtOnce(fd);
            return Status::ok;
        }
        if (count == 0) return Status::closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            return errno == ECONNRESET ? Status::closed : Status::failed;
        }
        const int revents = waitFor(fd, POLLIN, deadline);
        if (revents == 0) return Status::timeout;
        if (revents < 0) {
            lastError_ = errno;
            return Status::failed;
        }
    }
}

}  // namespace vantrel
