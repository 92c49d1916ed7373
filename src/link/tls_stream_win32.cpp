// TLS through the platform's own library (Schannel), over the TCP connection's own calls: the
// handshake tokens and records go through TcpSocket with its deadlines. The server's
// certificate is checked here, not by Schannel: against the system's authorities with the
// host name, or against the authority of --tls-ca.
#define SECURITY_WIN32
// The sockets' header and windows.h first: the security headers use their types.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "link/serial_port.hpp"
#include "link/tls_stream.hpp"

namespace vantrel {
namespace {

// Turns a connected TCP socket into an encrypted byte stream, or into a text saying why that
// failed. startTls builds the stream, has configure acquire the credentials, then lets handshake
// trade tokens with the server until Schannel is done and the server's certificate has been
// judged; only then does the caller get the stream. Handshake and reading share one buffer,
// encrypted_, so bytes that arrive behind the last handshake token are not lost but become the
// first input of receive. Decrypted bytes wait in plain_ until a caller takes them. A server's
// request for a client certificate is remembered and shapes the later failure texts.
constexpr size_t kChunk = 16 * 1024;
// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate each output token, which is why handshake has to
// release it with FreeContextBuffer. ISC_REQ_USE_SUPPLIED_CREDS keeps Schannel from choosing a
// client certificate by itself.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_USE_SUPPLIED_CREDS;

// UTF-8 to UTF-16 in one call: the result never needs more units than the text has bytes, so the
// byte count is a sufficient size, and the string is then cut to what was written. "müller" has 7
// bytes and ends up as 6 units. An empty text gives an empty result.
std::wstring wide(const std::string& text) {
    const int length = static_cast<int>(text.size());
    std::wstring out(static_cast<size_t>(length), L'\0');
    out.resize(static_cast<size_t>(
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), length)));
    return out;
}

// The number is printed beside the system's words. The cast to unsigned matters because error
// statuses are negative as signed values; 0x80090304 is one of them.
std::string statusText(SECURITY_STATUS status) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return describeSystemError(static_cast<int>(status)) + " (" + text + ")";
}

std::string hex(const BYTE* bytes, DWORD length) {
    std::string text;
    // Room for a colon, two digits and the terminating null. The bytes 0A FF become "0A:FF", with
    // no colon before the first.
    char pair[4];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Hashes the certificate's encoded bytes, so the 32-byte digest gives 95 characters: 64 digits and
// 31 colons. A null certificate or a failed hash gives an empty string.
std::string sha256Fingerprint(PCCERT_CONTEXT certificate) {
    BYTE digest[32];
    DWORD length = sizeof digest;
    if (!certificate || !::CryptHashCertificate(0, CALG_SHA_256, 0, certificate->pbCertEncoded,
                                                certificate->cbCertEncoded, digest, &length)) {
        return {};
    }
    return hex(digest, length);
}

// The first certificate of a PEM file, or null.
PCCERT_CONTEXT readPemCertificate(const std::string& path) {
    // A file that cannot be opened leaves the text empty and so ends in the same null as an empty
    // one.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string pem = text.str();
    DWORD size = 0;
    // The first call only asks for the decoded size, the second fills the buffer. The BASE64HEADER
    // format demands the BEGIN and END lines, so a binary DER file is turned down here.
    if (pem.empty() ||
        !::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return nullptr;
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return nullptr;
    }
    // The caller owns the returned context and must free it; SchannelStream does so in its
    // destructor.
    return ::CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                          size);
}

// Owns the socket, both Schannel handles and the --tls-ca certificate. The calls must come in the
// order configure, handshake, then send and receive, since each step uses the handle that the one
// before it made.
class SchannelStream : public ByteStream {
  public:
    explicit SchannelStream(std::unique_ptr<TcpSocket> tcp) : tcp_(std::move(tcp)) {}
    ~SchannelStream() override {
        // The context goes before the credentials it was made from, and each handle is released
        // only if its flag says it was created.
        if (haveContext_) ::DeleteSecurityContext(&context_);
        if (haveCredentials_) ::FreeCredentialsHandle(&credentials_);
        if (authority_) ::CertFreeCertificateContext(authority_);
    }
    // A copy would hold the same raw handles and release them a second time.
    SchannelStream(const SchannelStream&) = delete;
    SchannelStream& operator=(const SchannelStream&) = delete;

    // An empty failure text means success. The flag beside a text marks the failure as definite;
    // failures of the connection itself are returned without it.
    TlsFailure configure(const TlsSettings& settings) {
        // Because a client certificate is refused here, certificateAsked_ later implies that the
        // server asked and got none.
        if (!settings.certFile.empty()) {
            return {"client certificates (--tls-cert) are not available in the Windows build yet",
                    true};
        }
        if (!settings.caFile.empty()) {
            authority_ = readPemCertificate(settings.caFile);
            if (!authority_) {
                return {
                    "the authority in \"" + settings.caFile + "\" cannot be read (--tls-ca, PEM)",
                    true};
            }
        }
        SCHANNEL_CRED credentials{};
        credentials.dwVersion = SCHANNEL_CRED_VERSION;
        // The certificate is checked below; TLS 1.2, which every Windows and Wine speaks.
        credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        // A writable array, because the call takes a non-const pointer to the package name.
        wchar_t package[] = UNISP_NAME_W;
        const SECURITY_STATUS status =
            ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                        &credentials, nullptr, nullptr, &credentials_, nullptr);
        if (status != SEC_E_OK) return {"TLS is not available: " + statusText(status), true};
        haveCredentials_ = true;
        return {};
    }

    // Each round gives Schannel what has been received, sends the token it answers with and then
    // acts on the status. The first round has no input and no context yet; it creates context_ and
    // yields the client's opening message.
    TlsFailure handshake(const std::string& host, SteadyTime deadline) {
        host_ = host;
        const std::wstring server = wide(host);
        bool first = true;
        while (true) {
            // The second input buffer starts empty; Schannel uses it to report how many bytes at
            // the end of the input it did not use. It points into encrypted_, so the array is
            // rebuilt each round after that vector may have changed.
            SecBuffer in[2] = {
                {static_cast<unsigned long>(encrypted_.size()), SECBUFFER_TOKEN, encrypted_.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
            unsigned long attributes = 0;
            const SECURITY_STATUS status = ::InitializeSecurityContextW(
                &credentials_, first ? nullptr : &context_, const_cast<wchar_t*>(server.c_str()),
                kContextFlags, 0, 0, first ? nullptr : &inDesc, 0, first ? &context_ : nullptr,
                &outDesc, &attributes, nullptr);
            // Only a successful first call leaves a context that the destructor has to delete.
            if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) {
                haveContext_ = true;
            }
            first = false;
            // Sent before the status is judged, since the call that completes the handshake can
            // also produce a token the server is waiting for. The token is freed before the send
            // result is checked, so that the early return does not leak it.
            if (out[0].cbBuffer > 0 && out[0].pvBuffer) {
                size_t sent = 0;
                const Status sending = tcp_->send(static_cast<const uint8_t*>(out[0].pvBuffer),
                                                  out[0].cbBuffer, sent, deadline);
                ::FreeContextBuffer(out[0].pvBuffer);
                if (sending != Status::ok) {
                    return {"the TLS handshake broke off: " + connectionWords()};
                }
            }
            // The token is not whole yet. encrypted_ stays as it is and grows, because the next
            // call needs the token from its first byte.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (const auto failed = receiveMore(deadline)) return *failed;
                continue;
            }
            keepExtra(in[1], status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED);
            // Schannel was told not to validate the certificate, so a finished handshake proves
            // nothing about the server until this check returns an empty failure. Application data
            // already received stays in encrypted_ for receive.
            if (status == SEC_E_OK) return checkServerCertificate();
            if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                // keepExtra has left the input in place for this status, so the next round passes
                // the same token again.
                certificateAsked_ = true;  // go on without one; the server decides
                continue;
            }
            if (status != SEC_I_CONTINUE_NEEDED) {
                return {certificateAsked_ ? tls_text::clientCertificateDemanded()
                                          : "the TLS handshake failed: " + statusText(status),
                        true};
            }
            // Waits only when nothing is left over. With the next token already here, the server
            // may be waiting for our answer, and a receive could block until the deadline.
            if (encrypted_.empty()) {
                if (const auto failed = receiveMore(deadline)) return *failed;
            }
        }
    }

    // Splits the data into records of at most cbMaximumMessage bytes. With a maximum of 16384,
    // 40000 bytes go out as 16384, 16384 and 7232. `sent` is set only when all of them went out:
    // after a failure it is 0 even if earlier records have left.
    Status send(const uint8_t* data, size_t n, size_t& sent, SteadyTime deadline) override {
        sent = 0;
        SecPkgContext_StreamSizes sizes{};
        if (::QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) {
            return Status::failed;
        }
        for (size_t done = 0; done < n;) {
            const size_t part = std::min<size_t>(n - done, sizes.cbMaximumMessage);
            // EncryptMessage works in place and wants header, data and trailer as separate
            // buffers. Laying them end to end in one block lets the record go out with a single
            // send.
            std::vector<uint8_t> record(sizes.cbHeader + part + sizes.cbTrailer);
            std::copy_n(data + done, part, record.begin() + sizes.cbHeader);
            SecBuffer buffers[4] = {
                {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                {static_cast<unsigned long>(part), SECBUFFER_DATA, record.data() + sizes.cbHeader},
                {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + part},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = ::EncryptMessage(&context_, 0, &desc, 0);
            if (status != SEC_E_OK) {
                failure_ = "TLS: " + statusText(status);
                return Status::failed;
            }
            // The sizes are read back after encryption because the trailer can turn out shorter
            // than the maximum reserved for it.
            const size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
            size_t moved = 0;
            const Status sending = tcp_->send(record.data(), length, moved, deadline);
            if (sending != Status::ok) return sending;
            done += part;
        }
        sent = n;
        return Status::ok;
    }

    // Waits on the socket only while there is no plain text to give. With 25 bytes in plain_ and a
    // max of 10, this call returns 10 and leaves 15 for the next, which gets its bytes without
    // waiting.
    Status receive(uint8_t* data, size_t max, size_t& got, SteadyTime deadline) override {
        got = 0;
        // A record can decrypt to no data at all, so a successful decrypt is no reason to leave
        // the loop; only plain_ having bytes is.
        while (plain_.empty()) {
            if (!encrypted_.empty()) {
                const Status decrypted = decrypt();
                // Here timeout means an incomplete record, not an elapsed deadline, so it leads on
                // to the socket instead of back to the caller.
                if (decrypted != Status::timeout) {
                    if (decrypted != Status::ok) return decrypted;
                    continue;
                }
            }
            std::array<uint8_t, kChunk> chunk;
            size_t arrived = 0;
            const Status status = tcp_->receive(chunk.data(), chunk.size(), arrived, deadline);
            if (status != Status::ok) {
                // A plain close after an unanswered certificate request is reported as that
                // refusal, so the user reads the cause and not just that the connection ended.
                if (status == Status::closed && certificateAsked_) {
                    failure_ = tls_text::clientCertificateDemanded();
                    return Status::failed;
                }
                return status;
            }
            encrypted_.insert(encrypted_.end(), chunk.begin(), chunk.begin() + arrived);
        }
        // Every whole record that has arrived, as a TCP receive gives all that is there: a
        // server sends one for every few characters. An end or a failure waits for the next call.
        while (!encrypted_.empty() && plain_.size() < max && decrypt() == Status::ok) {
        }
        // A record may hold more than the caller has room for; the rest stays at the front of
        // plain_, in order.
        got = std::min(max, plain_.size());
        std::copy_n(plain_.begin(), got, data);
        plain_.erase(plain_.begin(), plain_.begin() + static_cast<long>(got));
        return Status::ok;
    }

    int lastError() const override { return tcp_->lastError(); }
    std::string failureText() const override { return failure_; }

  private:
    // One record out of encrypted_ into plain_: ok, timeout when it is not whole yet, closed at
    // the server's close, failed else.
    Status decrypt() {
        // DecryptMessage decrypts inside encrypted_ and rewrites these four entries to describe
        // what it found, so the results are looked up by type and not by position.
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(encrypted_.size()), SECBUFFER_DATA, encrypted_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = ::DecryptMessage(&context_, &desc, 0, nullptr);
        // encrypted_ is left untouched, so the caller can append more bytes and try again.
        if (status == SEC_E_INCOMPLETE_MESSAGE) return Status::timeout;
        if (status == SEC_I_CONTEXT_EXPIRED) return Status::closed;
        if (status != SEC_E_OK) {
            failure_ = certificateAsked_ ? tls_text::clientCertificateDemanded()
                                         : "TLS: " + statusText(status);
            return Status::failed;
        }
        // The leftover bytes lie inside encrypted_ itself, so they are copied out before that
        // vector is replaced. Of 300 bytes with a first record of 200, 100 remain for the next
        // call; with no leftover, encrypted_ becomes empty.
        std::vector<uint8_t> extra;
        for (const SecBuffer& buffer : buffers) {
            const auto* bytes = static_cast<const uint8_t*>(buffer.pvBuffer);
            if (buffer.BufferType == SECBUFFER_DATA && bytes) {
                plain_.insert(plain_.end(), bytes, bytes + buffer.cbBuffer);
            }
            if (buffer.BufferType == SECBUFFER_EXTRA && bytes) {
                extra.assign(bytes, bytes + buffer.cbBuffer);
            }
        }
        encrypted_ = std::move(extra);
        return Status::ok;
    }

    // What came after the handshake's token is the start of the next one (or of the data).
    void keepExtra(const SecBuffer& buffer, bool consumed) {
        // An input that was not consumed has to be passed again whole, as after a request for a
        // client certificate.
        if (!consumed) return;
        if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
            // Only the count is used, as the unused bytes are the tail of the input. With 500
            // bytes given and 120 reported as extra, the first 380 are dropped.
            encrypted_.erase(encrypted_.begin(),
                             encrypted_.end() - static_cast<long>(buffer.cbBuffer));
        } else {
            encrypted_.clear();
        }
    }

    // Appends one receive to encrypted_ and returns nothing on success, or the failure that
    // handshake should pass on. A timeout and a lost connection are not definite; an end after the
    // server asked for a certificate is.
    std::optional<TlsFailure> receiveMore(SteadyTime deadline) {
        std::array<uint8_t, kChunk> chunk;
        size_t arrived = 0;
        const Status status = tcp_->receive(chunk.data(), chunk.size(), arrived, deadline);
        if (status == Status::timeout) return TlsFailure{"no TLS handshake within the time"};
        if (status != Status::ok) {
            if (certificateAsked_) return TlsFailure{tls_text::clientCertificateDemanded(), true};
            return TlsFailure{"the server ended the TLS handshake: " + connectionWords()};
        }
        encrypted_.insert(encrypted_.end(), chunk.begin(), chunk.begin() + arrived);
        return std::nullopt;
    }

    // A last error of 0 means that the socket reported no system error, which is put down to the
    // server closing.
    std::string connectionWords() const {
        return tcp_->lastError() != 0 ? describeSystemError(tcp_->lastError())
                                      : "it closed the connection";
    }

    // The server's certificate: its chain to a trusted authority (the system's, or only the one
    // of --tls-ca), and the host name.
    TlsFailure checkServerCertificate() {
        // The query hands over a reference that this method must free, so after this point there
        // is one way out, past the releases at the end.
        PCCERT_CONTEXT server = nullptr;
        if (::QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) !=
                SEC_E_OK ||
            !server) {
            return {"the server showed no certificate", true};
        }
        const std::string fingerprint = sha256Fingerprint(server);
        HCERTSTORE extra = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (extra && authority_) {
            ::CertAddCertificateContextToStore(extra, authority_, CERT_STORE_ADD_ALWAYS, nullptr);
        }
        CERT_CHAIN_PARA chainPara{};
        chainPara.cbSize = sizeof chainPara;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        // With --tls-ca the extra store offers the given authority to the chain builder. Otherwise
        // it is the store that came with the server's certificate, where the intermediate
        // certificates it sent can be found.
        const bool built = ::CertGetCertificateChain(nullptr, server, nullptr,
                                                     authority_ ? extra : server->hCertStore,
                                                     &chainPara, 0, nullptr, &chain);
        TlsFailure failure;
        if (!built || !chain) {
            failure = {tls_text::notTrusted("no chain to an authority", fingerprint), true};
        } else {
            failure = judgeChain(chain, fingerprint);
        }
        // The fingerprint and the failure text are strings of their own, so the chain, the store
        // and the certificate can be released before returning.
        if (chain) ::CertFreeCertificateChain(chain);
        if (extra) ::CertCloseStore(extra, 0);
        ::CertFreeCertificateContext(server);
        return failure;
    }

    // The chain's own verdict, beyond what the policy below checks (not every implementation of
    // the policy looks at the root): revocation that cannot be asked is no reason, and with
    // --tls-ca its authority is the root that the system does not know.
    static std::string chainProblem(DWORD errors) {
        // Several bits can be set at once and the first match gives the text: an incomplete chain
        // that is also expired reads "no chain to a trusted authority". Bits without words of
        // their own are shown as a number.
        if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT) return "its authority is not trusted";
        if (errors & CERT_TRUST_IS_PARTIAL_CHAIN) return "no chain to a trusted authority";
        if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return "expired or not valid yet";
        if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "a signature does not verify";
        if (errors & CERT_TRUST_IS_REVOKED) return "revoked";
        char text[48];
        std::snprintf(text, sizeof text, "chain status 0x%08lX",
                      static_cast<unsigned long>(errors));
        return text;
    }

    // Two stages: first the error bits found while building the chain, then the SSL policy, which
    // adds the host name.
    TlsFailure judgeChain(PCCERT_CHAIN_CONTEXT chain, const std::string& fingerprint) {
        const DWORD ignored = CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                              CERT_TRUST_IS_OFFLINE_REVOCATION |
                              (authority_ ? CERT_TRUST_IS_UNTRUSTED_ROOT : 0);
        // With --tls-ca an untrusted root alone (0x20) is masked to 0 and passes on to the
        // comparison below, while 0x21 leaves 0x01 and is refused as expired or not valid yet.
        if (const DWORD errors = chain->TrustStatus.dwErrorStatus & ~ignored) {
            return {tls_text::notTrusted(chainProblem(errors), fingerprint), true};
        }
        // Kept in a local variable because the policy parameters hold only a pointer to its
        // characters, which must stay valid until the policy call returns.
        const std::wstring name = wide(host_);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = const_cast<wchar_t*>(name.c_str());
        if (authority_) {
            // Only the given authority counts: the chain must end in it.
            const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
            // The elements run from the server's certificate at index 0 to the root at the end,
            // index 2 in a chain of three. A partial chain was refused above, as its bit is not
            // masked.
            const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
            if (!::CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo,
                                          authority_->pCertInfo)) {
                return {
                    tls_text::notTrusted("not signed by the authority of --tls-ca", fingerprint),
                    true};
            }
            ssl.fdwChecks = 0x00000100;  // SECURITY_FLAG_IGNORE_UNKNOWN_CA: the root is ours
        }
        CERT_CHAIN_POLICY_PARA policyPara{};
        policyPara.cbSize = sizeof policyPara;
        policyPara.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        // The return value only says whether the check could be carried out; the verdict itself is
        // in status.dwError.
        if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara,
                                                &status)) {
            return {tls_text::notTrusted("its chain cannot be checked", fingerprint), true};
        }
        // Kept apart from the other errors so that the message can name the host that the
        // certificate does not cover.
        if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
            return {tls_text::notForHost(host_, fingerprint), true};
        }
        if (status.dwError != 0) {
            return {tls_text::notTrusted(statusText(static_cast<SECURITY_STATUS>(status.dwError)),
                                         fingerprint),
                    true};
        }
        return {};
    }

    std::unique_ptr<TcpSocket> tcp_;
    // The handles carry no sign of their own that this class relies on; the two flags below record
    // whether each was created.
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    PCCERT_CONTEXT authority_ = nullptr;
    // Filled by receiveMore during the handshake and by receive after it; bytes leave from the
    // front once Schannel has used them.
    std::vector<uint8_t> encrypted_;  // received, not decrypted yet
    std::vector<uint8_t> plain_;      // decrypted, not read yet
    std::string host_;
    std::string failure_;
    // Set during the handshake and not cleared, because a server may end the connection over the
    // absent certificate only later, while data is being read.
    bool certificateAsked_ = false;
};

}  // namespace

// Takes over the socket in either case: when null is returned, the stream and the connection in it
// are already gone. `why` is overwritten on each call and has an empty text exactly when a stream
// is returned.
std::unique_ptr<ByteStream> startTls(std::unique_ptr<TcpSocket> tcp, const std::string& host,
                                     const TlsSettings& settings, SteadyTime deadline,
                                     TlsFailure& why) {
    auto stream = std::make_unique<SchannelStream>(std::move(tcp));
    why = stream->configure(settings);
    if (why.text.empty()) why = stream->handshake(host, deadline);
    if (!why.text.empty()) return nullptr;
    return stream;
}

}  // namespace vantrel
