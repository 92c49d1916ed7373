#pragma once
// Serial ports behind a network serial server: "rfc2217://HOST:PORT" (Telnet with the
// COM-PORT-OPTION, which sets the line) and "socket://HOST:PORT" (raw TCP, the server's line
// settings stand), each also over TLS ("rfc2217+tls://", "socket+tls://"). HOST is a host name, an
// IPv4 address or an IPv6 address in brackets. openComPort() opens these names here; every other
// name is a local port.
#include <cstdint>
#include <optional>
#include <string>

#include "link/serial_port.hpp"
#include "link/tls_stream.hpp"

namespace vantrel {

constexpr const char* kNetworkPortForms = "rfc2217://HOST:PORT or socket://HOST:PORT";
// A connection's end as a failed call tells it, when the server closed it without a word.
constexpr const char* kServerClosedConnection = "the server closed the connection";
// A connection (name lookup included) and, after it, the line settings each get this long.
constexpr int kNetworkConnectTimeoutMs = 5000;

struct NetworkPortName {
    enum class Protocol { rfc2217, socket };
    Protocol protocol = Protocol::rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    uint16_t port = 0;
    bool tls = false;  // the connection is TLS
};

// True for a name that means a network port, well formed or not ("scheme://...").
bool isNetworkPortName(const std::string& name);

// The parts of a network port name; none, with `problem` saying what is wrong, for a name that
// is not well formed.
std::optional<NetworkPortName> parseNetworkPortName(const std::string& name,
                                                    std::string* problem = nullptr);

// Empty when `name` is a well-formed network port name or no network port name at all; else
// what is wrong with it, for a usage error.
std::string networkPortNameProblem(const std::string& name);

// For a name that reads as a server without its kind ("10.0.0.7:4001", "[::1]:2217"): the hint
// "did you mean socket://NAME or rfc2217://NAME?"; empty for every other name.
std::string bareServerHint(const std::string& name);

// Whether two network port names lead to the same server port: the same port number on hosts
// whose addresses overlap ("localhost" and "127.0.0.1"), whatever the kind. Hosts are looked up
// (each within 2 s); a host that does not resolve is the same only as itself.
bool sameNetworkPort(const std::string& a, const std::string& b);

// Connects to the server that `name` names and, for RFC 2217, sets the link's line (baud,
// 8N1, no flow control, DTR on, RTS off) and waits for the server to acknowledge each setting.
// A TLS name checks the server's certificate as `tls` says.
PortHandle openNetworkPort(const std::string& name, uint32_t baud, PortOpenResult* why,
                           const TlsSettings& tls = {});

}  // namespace vantrel
