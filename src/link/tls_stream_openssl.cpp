// TLS through OpenSSL, over memory buffers: the TCP connection keeps its own deadlines, and
// OpenSSL only turns records into bytes and back.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>

#include "link/serial_port.hpp"
#include "link/tls_stream.hpp"

namespace vantrel {
namespace {

constexpr size_t kChunk = 16 * 1024;
// A name that reads as an IP address is checked as one, not as a DNS name.
bool isIpAddress(const std::string& host) {
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str());
    if (!ip) return false;
    ASN1_OCTET_STRING_free(ip);
    return true;
}

std::string hex(const unsigned char* bytes, unsigned length) {
    std::string text;
    char pair[4];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// "AB:CD:..." of a certificate's SHA-256 digest; empty without one.
std::string sha256Fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    return hex(digest, length);
}

// The last error OpenSSL queued, in its words.
std::string libraryError() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return "the TLS handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class OpenSslStream : public ByteStream {
  public:
    explicit OpenSslStream(std::unique_ptr<TcpSocket> tcp) : tcp_(std::move(tcp)) {}

    // What a failure is: empty when the context is ready.
    std::string configure(const TlsSettings& settings) {
        context_.reset(SSL_CTX_new(TLS_client_method()));
        if (!context_) return libraryError();
        SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
        const bool trusted = settings.caFile.empty()
                                 ? SSL_CTX_set_default_verify_paths(context_.get()) == 1
                                 : SSL_CTX_load_verify_locations(
                                       context_.get(), settings.caFile.c_str(), nullptr) == 1;
        if (!trusted) {
            return settings.caFile.empty()
                       ? "the system's trusted authorities cannot be read: " + libraryError()
                       : "the authorities in \"" + settings.caFile +
                             "\" cannot be read (--tls-ca, PEM): " + libraryError();
        }
        // The server's own certificate is kept for the message when it is not trusted.
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, [](int ok, X509_STORE_CTX* store) {
            auto* ssl = static_cast<SSL*>(
                X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
            auto* self = static_cast<OpenSslStream*>(SSL_get_app_data(ssl));
            if (self->fingerprint_.empty()) {
                self->fingerprint_ = sha256Fingerprint(X509_STORE_CTX_get0_cert(store));
            }
            return ok;
        });
        if (!settings.certFile.empty() &&
            SSL_CTX_use_certificate_chain_file(context_.get(), settings.certFile.c_str()) != 1) {
            return "the client certificate \"" + settings.certFile +
                   "\" cannot be read (--tls-cert, PEM): " + libraryError();
        }
        if (!settings.keyFile.empty()) {
            if (SSL_CTX_use_PrivateKey_file(context_.get(), settings.keyFile.c_str(),
                                            SSL_FILETYPE_PEM) != 1) {
                return "the client key \"" + settings.keyFile +
                       "\" cannot be read (--tls-key, PEM, not encrypted): " + libraryError();
            }
            if (SSL_CTX_check_private_key(context_.get()) != 1) {
                return "the client key \"" + settings.keyFile + "\" is not the key of \"" +
                       settings.certFile + "\"";
            }
        }
        haveClientCertificate_ = !settings.certFile.empty();
        // Called when the server asks for a certificate: remembered for the message when the
        // server then ends the handshake.
        SSL_CTX_set_client_cert_cb(context_.get(), [](SSL* ssl, X509**, EVP_PKEY**) {
            auto* self = static_cast<OpenSslStream*>(SSL_get_app_data(ssl));
            self->certificateAsked_ = true;
            return 0;
        });
        return {};
    }

    // A refusal of the certificates is definite; a handshake cut short is not.
    TlsFailure handshake(const std::string& host, SteadyTime deadline) {
        ssl_.reset(SSL_new(context_.get()));
        if (!ssl_) return {libraryError(), true};
        SSL_set_app_data(ssl_.get(), this);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl_.get(), in_, out_);  // the session owns both from here on
        if (isIpAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
            SSL_set1_host(ssl_.get(), host.c_str());
        }
        host_ = host;
        while (true) {
            ERR_clear_error();
            const int result = SSL_connect(ssl_.get());
            const Status flushed = flush(deadline);
            if (result == 1 && flushed == Status::ok) return {};
            if (flushed != Status::ok) return {"the TLS handshake broke off: " + connectionWords()};
            const int error = SSL_get_error(ssl_.get(), result);
            if (error == SSL_ERROR_WANT_READ) {
                const Status filled = fill(deadline);
                if (filled == Status::timeout) return {"no TLS handshake within the time"};
                if (filled != Status::ok) {
                    if (certificateAsked_ && !haveClientCertificate_) {
                        return {clientCertificateDemanded(), true};
                    }
                    return {"the server ended the TLS handshake: " + connectionWords()};
                }
                continue;
            }
            return {handshakeFailure(), true};
        }
    }

    Status send(const uint8_t* data, size_t n, size_t& sent, SteadyTime deadline) override {
        sent = 0;
        size_t written = 0;
        ERR_clear_error();
        if (n > 0 && SSL_write_ex(ssl_.get(), data, n, &written) != 1) return fail();
        const Status status = flush(deadline);
        if (status == Status::ok) sent = n;
        return endedFor(status);
    }

    // Everything that has arrived, as a TCP receive gives it: a server sends a record for every
    // few characters, and the port's reader counts on one receive taking all that is there.
    Status receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) override {
        got = 0;
        while (true) {
            ERR_clear_error();
            size_t part = 0;
            const int result = SSL_read_ex(ssl_.get(), data + got, max - got, &part);
            // Reading may have produced an answer of the library's own (a key update).
            const Status flushed = flush(deadline);
            if (flushed != Status::ok) return endedFor(flushed);
            if (result == 1) {
                got += part;
                if (got == max) return Status::ok;
                continue;
            }
            // What came before an end or a failure is handed over first; the next call sees it.
            if (got > 0) return Status::ok;
            const int error = SSL_get_error(ssl_.get(), result);
            if (error == SSL_ERROR_ZERO_RETURN) return endedFor(Status::closed);
            if (error != SSL_ERROR_WANT_READ) return fail();
            const Status filled = fill(deadline);
            if (filled != Status::ok) return endedFor(filled);
        }
    }

    int lastError() const override { return tcp_->lastError(); }
    std::string failureText() const override { return failure_; }

  private:
    // Sends what the library has written.
    Status flush(SteadyTime deadline) {
        std::array<uint8_t, kChunk> chunk;
        while (BIO_ctrl_pending(out_) > 0) {
            const int n = BIO_read(out_, chunk.data(), static_cast<int>(chunk.size()));
            if (n <= 0) break;
            size_t sent = 0;
            const Status status = tcp_->send(chunk.data(), static_cast<size_t>(n), sent, deadline);
            if (status != Status::ok) return status;
        }
        return Status::ok;
    }
    // Hands the library what arrived, waiting until `deadline`.
    Status fill(SteadyTime deadline) {
        std::array<uint8_t, kChunk> chunk;
        size_t got = 0;
        const Status status = tcp_->receive(chunk.data(), chunk.size(), got, deadline);
        if (status == Status::ok) BIO_write(in_, chunk.data(), static_cast<int>(got));
        return status;
    }

    // A failure after the handshake: with TLS 1.3 a server refuses a client without a
    // certificate only once the handshake is done on the client's side.
    Status fail() {
        if (certificateAsked_ && !haveClientCertificate_) {
            failure_ = clientCertificateDemanded();
        } else if (haveClientCertificate_ && refusesCertificate(ERR_peek_last_error())) {
            failure_ = tls_text::refusedClientCertificate(libraryError());
        } else {
            failure_ = "TLS: " + libraryError();
        }
        return Status::failed;
    }

    // A server that asked for a certificate and did not get one ends the connection soon after
    // the handshake: with its alert, a close_notify, a plain close or a reset, whichever reaches
    // us first. Each of them is that refusal; any other end stays what it is.
    Status endedFor(Status status) {
        if (status == Status::ok || status == Status::timeout) return status;
        if (!certificateAsked_ || haveClientCertificate_) return status;
        failure_ = clientCertificateDemanded();
        return Status::failed;
    }

    // The alerts of a server that does not accept the certificate it was shown.
    static bool refusesCertificate(unsigned long error) {
        switch (ERR_GET_REASON(error)) {
            case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
            case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
            case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
            case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
            case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
            case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
                return true;
            default:
                return false;
        }
    }

    static std::string clientCertificateDemanded() { return tls_text::clientCertificateDemanded(); }

    std::string connectionWords() const {
        return tcp_->lastError() != 0 ? describeSystemError(tcp_->lastError())
                                      : "it closed the connection";
    }

    std::string handshakeFailure() const {
        const long verdict = SSL_get_verify_result(ssl_.get());
        if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH) {
            return tls_text::notForHost(host_, fingerprint_);
        }
        if (verdict != X509_V_OK) {
            return tls_text::notTrusted(X509_verify_cert_error_string(verdict), fingerprint_);
        }
        if (certificateAsked_ && !haveClientCertificate_) return clientCertificateDemanded();
        return "the TLS handshake failed: " + libraryError();
    }

    std::unique_ptr<TcpSocket> tcp_;
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    std::unique_ptr<SSL, SessionFree> ssl_;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    std::string host_;
    std::string failure_;
    std::string fingerprint_;  // of the server's certificate
    bool haveClientCertificate_ = false;
    bool certificateAsked_ = false;
};

}  // namespace

std::unique_ptr<ByteStream> startTls(std::unique_ptr<TcpSocket> tcp, const std::string& host,
                                     const TlsSettings& settings, SteadyTime deadline,
                                     TlsFailure& why) {
    auto stream = std::make_unique<OpenSslStream>(std::move(tcp));
    why = {stream->configure(settings), true};
    if (why.text.empty()) why = stream->handshake(host, deadline);
    if (!why.text.empty()) return nullptr;
    return stream;
}

}  // namespace vantrel
