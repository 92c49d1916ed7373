#pragma once
// TLS over a network port's TCP connection: the server's certificate checked against the
// system's trusted authorities or a given file, with the host name; a client certificate for a
// server that demands one. Behind this interface a maintained library does the work:
// tls_stream_openssl.cpp (OpenSSL), tls_stream_win32.cpp (the platform's own, where built).
#include <memory>
#include <string>

#include "link/tcp_socket.hpp"

namespace vantrel {

// Where the trust and the client's identity come from; empty: the system's authorities, and
// no client certificate.
struct TlsSettings {
    std::string caFile;    // PEM: the authorities that may sign the server's certificate
    std::string certFile;  // PEM: the client's certificate (chain)
    std::string keyFile;   // PEM: its private key
};

// Why TLS could not be started; `definite` when asking again gets the same answer (the
// certificates), unlike a handshake that a restarting server cut short.
struct TlsFailure {
    std::string text;
    bool definite = false;
};

// The words of each failure, the same from every library.
namespace tls_text {
inline std::string clientCertificateDemanded() {
    return "the server demands a client certificate (give it with --tls-cert FILE --tls-key FILE)";
}
// `fingerprint`: "AB:CD:..." of the server's certificate's SHA-256 digest, or empty.
inline std::string withFingerprint(const std::string& fingerprint) {
    return fingerprint.empty() ? std::string() : "; its SHA-256 fingerprint is " + fingerprint;
}
inline std::string notTrusted(const std::string& reason, const std::string& fingerprint) {
    return "the server's certificate is not trusted (" + reason + ")" +
           withFingerprint(fingerprint) + "; trust its authority with --tls-ca FILE";
}
inline std::string notForHost(const std::string& host, const std::string& fingerprint) {
    return "the server's certificate is not for \"" + host + "\"" + withFingerprint(fingerprint);
}
inline std::string refusedClientCertificate(const std::string& reason) {
    return "the server refused the client certificate (" + reason + ")";
}
}  // namespace tls_text

// Runs the handshake with the server `host` over `tcp` until `deadline`. The stream, or null
// with `why` saying what failed in the words a user acts on: an untrusted certificate with its
// SHA-256 fingerprint, a certificate for another name, a client certificate demanded, a file
// that cannot be used.
std::unique_ptr<ByteStream> startTls(std::unique_ptr<TcpSocket> tcp, const std::string& host,
                                     const TlsSettings& settings, SteadyTime deadline,
                                     TlsFailure& why);

}  // namespace vantrel
