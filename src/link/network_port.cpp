// Network serial ports: the name, the connection, the RFC 2217 set-up, and the serial port's
// calls over TCP with the same deadlines as a local port.
#include "link/network_port.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "link/rfc2217_client.hpp"
#include "link/tcp_socket.hpp"
#include "link/wire.hpp"

namespace vantrel {
namespace {

using LinkClock = std::chrono::steady_clock;  // the link's own deadlines, not the worker's Clock

constexpr const char* kSeparator = "://";

struct Scheme {
    const char* name;
    NetworkPortName::Protocol protocol;
    bool tls;
};
constexpr Scheme kSchemes[] = {
    {"rfc2217", NetworkPortName::Protocol::rfc2217, false},
    {"socket", NetworkPortName::Protocol::socket, false},
    {"rfc2217+tls", NetworkPortName::Protocol::rfc2217, true},
    {"socket+tls", NetworkPortName::Protocol::socket, true},
};

constexpr size_t kReceiveChunk = 4096;
constexpr const char* kRawPortHint = "a raw TCP port? then use socket://";
// A slow answer's deadline grows with its pace up to this many times the usual one; the rest of
// an answer cut short is waited for at most this long.
constexpr int kMostStretch = 4;
constexpr auto kMostDropWait = std::chrono::milliseconds(1000);
// One character on the server's line: start bit, 8 data bits, stop bit.
constexpr int64_t kBitsPerCharacter = 10;
// Notes kept for a trace that nobody takes (no trace is written): the open's and a few more.
constexpr size_t kMaxKeptNotes = 256;
// The server's own words before it closed a connection (ser2net says why it could not open the
// device), shown up to this length.
constexpr size_t kMaxServerWords = 120;
// In those words, a port that another connection still holds ("Port already in use").
constexpr const char* kInUse = "in use";
// How long a raw port's server is given, beyond the connection's own time, to say that.
constexpr auto kServerWordsWait = std::chrono::milliseconds(50);

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool isHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isIpv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// "[fe80::1%eth0]": hex groups, colons and dots, and a zone of plain characters after '%'.
bool isIpv6Address(const std::string& host) {
    const size_t zone = host.find('%');
    const std::string address = host.substr(0, zone);
    if (address.find(':') == std::string::npos) return false;
    if (!std::all_of(address.begin(), address.end(), isIpv6Character)) return false;
    if (zone == std::string::npos) return true;
    const std::string name = host.substr(zone + 1);
    return !name.empty() && std::all_of(name.begin(), name.end(), isHostNameCharacter);
}

// fe80::/10: such an address means something only on one interface, which its zone names.
bool isLinkLocal(const std::string& address) {
    const std::string head = lowerCase(address.substr(0, 4));
    return head.size() == 4 && head.compare(0, 2, "fe") == 0 &&
           std::string("89ab").find(head[2]) != std::string::npos;
}

std::optional<NetworkPortName> refuse(std::string* problem, const std::string& name,
                                      const std::string& why) {
    if (problem) {
        *problem =
            "bad network port \"" + name + "\": " + why + " (write " + kNetworkPortForms + ")";
    }
    return std::nullopt;
}

// Where the server is, as the user wrote it: "host:2217", "[::1]:2217".
std::string serverText(const NetworkPortName& name) {
    const bool ipv6 = name.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + name.host + "]" : name.host) + ":" + std::to_string(name.port);
}

// The printable start of what a server sent, for a message.
std::string serverWords(const std::vector<uint8_t>& bytes) {
    std::string words;
    for (uint8_t byte : bytes) {
        if (words.size() >= kMaxServerWords) break;
        if (byte == '\r' || byte == '\n') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else if (byte >= 0x20 && byte < 0x7F) {
            words += static_cast<char>(byte);
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

// The network's round trip as the answers show it: the time from a request's end on the
// server's line to the answer's first bytes, which is the round trip plus the logger's own
// short turn. A jittery network's answers come late as often as early: the time an update still
// needs follows the median of the recent samples, and an answer's deadline a high percentile
// (a logger that takes its time now and then, an erase, stays above both).
class RoundTrip {
  public:
    void sample(LinkClock::duration time) {
        samples_[next_ % kSamples] = std::max(LinkClock::duration::zero(), time);
        ++next_;
    }
    // The median of the recent samples, in whole ms and at least 1 once measured (a loopback's
    // round trip is no "0 ms"); -1 before any.
    int measuredMs() const {
        if (next_ == 0) return -1;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(percentile(50)).count();
        return static_cast<int>(std::max<int64_t>(ms, 1));
    }
    // What an answer's deadline adds for the network: twice the high percentile, for jitter.
    LinkClock::duration allowance() const { return kAllowanceFactor * percentile(90); }

  private:
    // The sample that `percent` of the recent ones do not exceed; 0 before any.
    LinkClock::duration percentile(size_t percent) const {
        if (next_ == 0) return LinkClock::duration::zero();
        const size_t count = std::min(next_, kSamples);
        std::array<LinkClock::duration, kSamples> sorted = samples_;
        const auto end = sorted.begin() + static_cast<long>(count);
        const auto at = sorted.begin() + static_cast<long>((count - 1) * percent / 100);
        std::nth_element(sorted.begin(), at, end);
        return *at;
    }

    static constexpr size_t kSamples = 32;
    static constexpr int kAllowanceFactor = 2;
    std::array<LinkClock::duration, kSamples> samples_{};
    size_t next_ = 0;
};

class NetworkPort : public SerialPort {
  public:
    NetworkPort(std::unique_ptr<ByteStream> socket, bool comPortOption, uint32_t baud)
        : socket_(std::move(socket)), baud_(baud) {
        if (comPortOption) telnet_.emplace(baud);
    }

    // Sets the line through RFC 2217 and waits until the server has acknowledged every setting;
    // the reason in words when it does not. Nothing to do on a raw connection.
    std::string setUpLine(const std::string& server, LinkClock::duration connectTime) {
        if (!telnet_) return heardNoRefusal(server, connectTime);
        const auto deadline =
            LinkClock::now() + std::chrono::milliseconds(kNetworkConnectTimeoutMs);
        telnet_->start();
        // The server answers the first requests at once: their round trip is the network's.
        lateAnswerFrom_ = LinkClock::now();
        while (telnet_->refusal().empty() && !telnet_->ready()) {
            if (!flushProtocol(deadline)) break;
            if (closed_ || pull(deadline) != ByteStream::Status::ok) break;
            keepNotes();
        }
        keepNotes();
        if (!telnet_->refusal().empty()) return "the server " + server + ": " + telnet_->refusal();
        if (telnet_->ready()) return {};
        if (streamRefused()) return "the server " + server + ": " + socket_->failureText();
        if (closed_) {
            const std::string words = serverWords(data_);
            serverBusy_ = saysPortHeld(words, closed_);
            return "the server " + server + " closed the connection" +
                   (words.empty() ? std::string() : ": " + words);
        }
        if (!telnet_->anySettingAcknowledged()) rawPortHint_ = kRawPortHint;
        return "the server " + server + " did not acknowledge " + telnet_->unacknowledged() +
               " within " + std::to_string(kNetworkConnectTimeoutMs / 1000) + " s" +
               unacknowledgedHint();
    }

    // For a first connection only: a server that answered RFC 2217 before is no raw port.
    const std::string& rawPortHint() const { return rawPortHint_; }

    // A server whose port another connection holds says so and closes at once. Its words can be
    // lost: closing with our negotiation still unread, it resets the connection, and the reset
    // may overtake them. So a close without a word counts as the same.
    static bool saysPortHeld(const std::string& words, bool closed) {
        return lowerCase(words).find(kInUse) != std::string::npos || (closed && words.empty());
    }

    // A raw port has nothing to negotiate, but a server whose port another connection holds
    // says so at once and closes (ser2net: "Port already in use"): listened for as long as the
    // connection took to make, twice, and a little more, before the line is taken for ready.
    std::string heardNoRefusal(const std::string& server, LinkClock::duration connectTime) {
        const auto deadline = LinkClock::now() + 2 * connectTime + kServerWordsWait;
        while (!closed_ && pull(deadline) == ByteStream::Status::ok) {
        }
        if (streamRefused()) return "the server " + server + ": " + socket_->failureText();
        const std::string words = serverWords(data_);
        serverBusy_ = saysPortHeld(words, closed_);
        if (!closed_ && !serverBusy_) return {};
        closed_ = true;
        return "the server " + server + " closed the connection" +
               (words.empty() ? std::string() : ": " + words);
    }

    // The server said its port is held by another connection.
    bool serverBusy() const { return serverBusy_; }
    // The server answered the negotiation and refused a setting or the option itself.
    bool refusedBySettings() const { return telnet_ && !telnet_->refusal().empty(); }
    // The TLS under the connection failed in a way of its own (a client certificate demanded).
    bool streamRefused() const { return !socket_->failureText().empty(); }

    PortCall clearError() override {
        // Takes in what has arrived, so that a connection the server has closed shows now.
        const bool ok = pullWhatArrived();
        keepNotes();
        return outcome(ok, "recv");
    }

    PortCall purge() override {
        bool ok = pullWhatArrived();
        if (ok && owed_ > 0) ok = dropTheRestOfTheLastAnswer();
        data_.clear();
        // The server empties its own buffer too; the request leaves with the next write, and
        // its acknowledgement is not waited for (that would cost a round trip per exchange).
        if (ok && telnet_) telnet_->requestPurge();
        keepNotes();
        return outcome(ok, "recv");
    }

    PortCall write(const uint8_t* data, size_t n) override {
        if (closed_) return outcome(failed(), "send");
        lateAnswerFrom_.reset();  // a new request: what comes now answers it
        const auto deadline = LinkClock::now() + std::chrono::milliseconds(readTimeoutMs(n));
        std::vector<uint8_t> bytes = telnet_ ? telnet_->takeOutput() : std::vector<uint8_t>{};
        const size_t protocolBytes = bytes.size();
        if (telnet_) {
            telnet_->encodeData(data, n, bytes);
        } else {
            bytes.insert(bytes.end(), data, data + n);
        }
        size_t sent = 0;
        const auto status = socket_->send(bytes.data(), bytes.size(), sent, deadline);
        keepNotes();
        if (status == ByteStream::Status::ok) {
            occupyLine(n);
            return PortCall::done(n);
        }
        if (status != ByteStream::Status::timeout) return outcome(connectionEnded(status), "send");
        // Half a message may have gone: the stream cannot be trusted any more.
        closed_ = true;
        return PortCall::done(
            dataBytesIn(data, n, sent > protocolBytes ? sent - protocolBytes : 0));
    }

    PortCall read(uint8_t* data, size_t n) override {
        size_t got = 0;
        if (n == 0) return PortCall::done();
        const auto requestSent = std::max(LinkClock::now(), lineFreeAt_);
        // The answer comes a round trip later than a local port's would.
        const auto allowed = std::chrono::milliseconds(readTimeoutMs(n)) + roundTrip_.allowance();
        auto deadline = requestSent + allowed;
        std::optional<LinkClock::time_point> firstAt;
        bool ok = flushProtocol(deadline);
        while (ok) {
            const bool firstBytes = got == 0 && !data_.empty();
            if (firstBytes) {
                firstAt = LinkClock::now();
                roundTrip_.sample(*firstAt - requestSent);
            }
            const size_t take = std::min(n - got, data_.size());
            std::copy_n(data_.begin(), take, data + got);
            data_.erase(data_.begin(), data_.begin() + static_cast<long>(take));
            got += take;
            if (got == n) break;
            if (closed_) {
                ok = failed();
                break;
            }
            if (got > 0) {
                const auto restDue = LinkClock::now() + restTime(paceOf(*firstAt, got), n - got);
                deadline =
                    std::min(std::max(deadline, restDue), requestSent + kMostStretch * allowed);
                awaitTheRest(n - got, deadline);
            }
            const auto status = pull(deadline);
            if (status == ByteStream::Status::timeout) break;  // the line stayed silent
            if (status != ByteStream::Status::ok) ok = false;
        }
        // What the whole answer cost beyond the server's line: a server that passes an answer on
        // in bursts delays its first characters more than its end.
        if (got == n && firstAt) {
            exchangeCost_.sample(LinkClock::now() - requestSent -
                                 characterTime() * static_cast<long>(n));
        }
        // An answer that comes after its deadline still tells how long the network takes.
        lateAnswerFrom_ = got == 0 ? std::optional(requestSent) : std::nullopt;
        // The rest of an answer cut short is still on its way: the next purge waits for it.
        owed_ = got > 0 && got < n ? n - got : 0;
        if (owed_ > 0) owedPace_ = paceOf(*firstAt, got);
        keepNotes();
        return outcome(ok, "recv", got);
    }

    int roundTripMs() const override { return exchangeCost_.measuredMs(); }

    bool hungUp() const override { return hungUp_; }
    int lastError() const override { return lastError_; }
    ModemLines modemLines() const override {
        // What the server acknowledged; a raw connection has no say over the lines.
        return telnet_ ? ModemLines{true, true, false} : ModemLines{};
    }
    std::string failureDetail() const override { return detail_; }
    std::vector<PortNote> takeNotes() override {
        std::vector<PortNote> notes;
        notes.swap(notes_);
        return notes;
    }

  private:
    // An answer that comes slower than the server's line carries it (a congested or throttled
    // network) is given the time it shows it needs: its characters so far, measured from its
    // first, set the pace of the rest. Never more than kMostStretch times the usual deadline.
    LinkClock::duration paceOf(LinkClock::time_point firstAt, size_t got) const {
        return std::max<LinkClock::duration>((LinkClock::now() - firstAt) / static_cast<long>(got),
                                             characterTime());
    }
    // How long `characters` take at `pace`, with the network's allowance and a local port's
    // constant on top.
    LinkClock::duration restTime(LinkClock::duration pace, size_t characters) const {
        return pace * static_cast<long>(characters) + roundTrip_.allowance() +
               std::chrono::milliseconds(kReadTimeoutBaseMs);
    }

    std::chrono::microseconds characterTime() const {
        return std::chrono::microseconds(kBitsPerCharacter * 1'000'000 /
                                         std::max<uint32_t>(baud_, 1));
    }

    // A serial port's purge drops what the last answer left in its buffer; over a network the
    // rest of an answer cut short may still be on its way, and would be read as the next one.
    // It is waited for, at its pace, and dropped; a logger that never sends it costs no more
    // than that wait.
    bool dropTheRestOfTheLastAnswer() {
        const auto until = LinkClock::now() +
                           std::min<LinkClock::duration>(restTime(owedPace_, owed_), kMostDropWait);
        size_t dropped = data_.size();
        data_.clear();
        while (dropped < owed_ && !closed_) {
            const auto status = pull(until);
            if (status == ByteStream::Status::timeout) break;
            if (status != ByteStream::Status::ok) return false;
            dropped += data_.size();
            data_.clear();
        }
        owed_ = 0;
        return !closed_ || failed();
    }

    // The rest of an answer cannot come faster than the server's line carries it: sleep that
    // long instead of waking for every piece the network brings (a logger answers a character
    // at a time, and a server passes them on as they come).
    void awaitTheRest(size_t characters, LinkClock::time_point deadline) const {
        const auto rest =
            std::chrono::microseconds(static_cast<int64_t>(characters) * kBitsPerCharacter *
                                      1'000'000 / std::max<uint32_t>(baud_, 1));
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - LinkClock::now());
        if (left.count() > 0) std::this_thread::sleep_for(std::min(rest, left));
    }

    // A server that acknowledged some settings speaks RFC 2217: what it left out, its device
    // could not do (a line without modem lines leaves DTR and RTS unanswered). One that
    // acknowledged nothing is perhaps a raw TCP port (the open's hint says so).
    std::string unacknowledgedHint() const {
        if (telnet_->anySettingAcknowledged()) {
            return " (it acknowledged the other settings: its device may have no such lines)";
        }
        return {};
    }

    // A local port's write returns once its bytes are on the line, and the read's deadline
    // starts after that. Here a write returns as soon as the system has the bytes, so the time
    // the server's line needs for them is counted before the next read's deadline starts:
    // else an answer that a local port gets in time would be cut short.
    void occupyLine(size_t n) {
        const auto onTheLine = std::chrono::microseconds(
            static_cast<int64_t>(n) * kBitsPerCharacter * 1'000'000 / std::max<uint32_t>(baud_, 1));
        lineFreeAt_ = std::max(LinkClock::now(), lineFreeAt_) + onTheLine;
    }

    // Receives once, waiting until the deadline; the data goes to data_, the rest to the client.
    ByteStream::Status pull(LinkClock::time_point deadline) {
        uint8_t chunk[kReceiveChunk];
        size_t got = 0;
        const auto status = socket_->receive(chunk, sizeof chunk, got, deadline);
        if (status == ByteStream::Status::ok && lateAnswerFrom_) {
            roundTrip_.sample(LinkClock::now() - *lateAnswerFrom_);
            lateAnswerFrom_.reset();
        }
        if (status == ByteStream::Status::ok) {
            if (telnet_) {
                telnet_->receive(chunk, got, data_);
            } else {
                data_.insert(data_.end(), chunk, chunk + got);
            }
            return status;
        }
        if (status != ByteStream::Status::timeout) connectionEnded(status);
        return status;
    }

    // Takes everything that has already arrived, waiting for nothing.
    bool pullWhatArrived() {
        if (closed_) return failed();
        ByteStream::Status status;
        do {
            status = pull(LinkClock::now());
        } while (status == ByteStream::Status::ok);
        return status == ByteStream::Status::timeout && flushProtocol(LinkClock::now());
    }

    // Sends what the client has to say to the server (answers, settings, a purge).
    bool flushProtocol(LinkClock::time_point deadline) {
        if (!telnet_ || !telnet_->hasOutput()) return !closed_ || failed();
        const std::vector<uint8_t> bytes = telnet_->takeOutput();
        size_t sent = 0;
        const auto status = socket_->send(bytes.data(), bytes.size(), sent, deadline);
        if (status == ByteStream::Status::ok) return true;
        if (status == ByteStream::Status::timeout) closed_ = true;
        return connectionEnded(status);
    }

    // The connection is gone (or broken): every call from now on fails as on an unplugged
    // adapter.
    bool connectionEnded(ByteStream::Status status) {
        closed_ = true;
        if (!socket_->failureText().empty()) {
            detail_ = socket_->failureText();
        } else if (status == ByteStream::Status::closed && socket_->lastError() == 0) {
            detail_ = kServerClosedConnection;
        }
        lastError_ = socket_->lastError();
        return failed();
    }
    bool failed() {
        hungUp_ = true;
        return false;
    }
    // A call's result: the socket call that failed is named for the report.
    PortCall outcome(bool ok, const char* socketCall, size_t moved = 0) const {
        return ok ? PortCall::done(moved) : PortCall::failed(socketCall, lastError_, moved);
    }

    // How many of the n data bytes are whole within the first `sent` bytes of their encoding.
    size_t dataBytesIn(const uint8_t* data, size_t n, size_t sent) const {
        size_t whole = 0;
        std::vector<uint8_t> one;
        for (size_t used = 0; whole < n; ++whole) {
            one.clear();
            if (telnet_) {
                telnet_->encodeData(data + whole, 1, one);
            } else {
                one.push_back(data[whole]);
            }
            if (used + one.size() > sent) break;
            used += one.size();
        }
        return whole;
    }

    void keepNotes() {
        if (!telnet_) return;
        const auto now = LinkClock::now();
        for (auto& text : telnet_->takeNotes()) {
            if (notes_.size() < kMaxKeptNotes) notes_.push_back({now, std::move(text)});
        }
    }

    std::unique_ptr<ByteStream> socket_;
    uint32_t baud_;
    RoundTrip roundTrip_;     // to an answer's first characters: its deadline
    RoundTrip exchangeCost_;  // to its last, beyond the line's time: the time an update needs
    // When the request went whose answer has not come yet (a read that got nothing, the
    // negotiation's first request): its first bytes are a sample of the round trip.
    std::optional<LinkClock::time_point> lateAnswerFrom_;
    LinkClock::time_point lineFreeAt_{};  // when the server's line has sent what was written
    std::optional<rfc2217::ComPortClient> telnet_;
    std::vector<uint8_t> data_;       // the logger's bytes, not read yet
    size_t owed_ = 0;                 // characters of the last answer that had not come at its end
    LinkClock::duration owedPace_{};  // and the pace that answer came at
    std::vector<PortNote> notes_;
    bool closed_ = false;
    bool hungUp_ = false;
    bool serverBusy_ = false;
    std::string rawPortHint_;
    int lastError_ = 0;
    std::string detail_;
};

PortHandle failWith(PortOpenResult* why, std::string detail, int error = 0, bool serverBusy = false,
                    std::vector<PortNote> notes = {}, bool definite = false) {
    if (why) {
        *why = PortOpenResult{
            PortOpenFailure::network, error,   std::nullopt, std::move(detail), serverBusy,
            std::move(notes),         definite};
    }
    return nullptr;
}

std::string connectFailureText(const NetworkPortName& name, const ConnectFailure& failure) {
    const std::string server = serverText(name);
    switch (failure.kind) {
        case ConnectFailure::Kind::resolve:
            return "the host name \"" + name.host + "\" does not resolve: " + failure.text;
        case ConnectFailure::Kind::refused:
            return "the server " + server + " refused the connection (" + failure.text +
                   "): nothing listens on that port";
        case ConnectFailure::Kind::timeout:
            return "no connection to " + server + " within " +
                   std::to_string(kNetworkConnectTimeoutMs / 1000) + " s";
        case ConnectFailure::Kind::other:
        case ConnectFailure::Kind::none:
            break;
    }
    return "no connection to " + server + ": " + failure.text;
}

}  // namespace

bool isNetworkPortName(const std::string& name) {
    const size_t separator = name.find(kSeparator);
    if (separator == std::string::npos || separator == 0) return false;
    return std::isalpha(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin(), name.begin() + static_cast<long>(separator),
                       isSchemeCharacter);
}

namespace {

// Each part of a name is taken into `out`; a part that is not well formed gives the reason
// instead (empty: taken).

std::string takeProtocol(const std::string& scheme, NetworkPortName& out) {
    const auto known = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                    [&](const Scheme& s) { return scheme == s.name; });
    if (known == std::end(kSchemes)) return "unknown kind \"" + scheme + kSeparator + "\"";
    out.protocol = known->protocol;
    out.tls = known->tls;
    return {};
}

// "[address]:port": `portAt` is where the port number begins.
std::string takeBracketedHost(const std::string& rest, NetworkPortName& out, size_t& portAt) {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return "no ']' after the address";
    out.host = rest.substr(1, close - 1);
    if (!isIpv6Address(out.host)) return "no IPv6 address in []";
    if (isLinkLocal(out.host) && out.host.find('%') == std::string::npos) {
        return "a link-local address needs the interface it is on, e.g. [" + out.host + "%eth0]";
    }
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return "no port number";
    portAt = close + 2;
    return {};
}

// "host:port": `portAt` is where the port number begins.
std::string takePlainHost(const std::string& rest, NetworkPortName& out, size_t& portAt) {
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
        return "an IPv6 address goes in brackets, [::1]";
    }
    out.host = rest.substr(0, colon);
    if (out.host.empty()) return "no host";
    if (!std::all_of(out.host.begin(), out.host.end(), isHostNameCharacter)) {
        return "\"" + out.host + "\" is no host name";
    }
    if (colon == std::string::npos) return "no port number";
    portAt = colon + 1;
    return {};
}

std::string takePortNumber(const std::string& port, NetworkPortName& out) {
    const size_t digits =
        std::find_if_not(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) -
        port.begin();
    if (digits == 0) return "no port number";
    if (digits < port.size()) return "\"" + port.substr(digits) + "\" after the port number";
    const unsigned long number = digits > 5 ? 0 : std::stoul(port);
    if (number < 1 || number > 65535) return "the port number must be 1 to 65535";
    out.port = static_cast<uint16_t>(number);
    return {};
}

}  // namespace

std::optional<NetworkPortName> parseNetworkPortName(const std::string& name, std::string* problem) {
    if (!isNetworkPortName(name)) return refuse(problem, name, "no network port");
    const size_t separator = name.find(kSeparator);
    const std::string rest = name.substr(separator + std::string(kSeparator).size());
    NetworkPortName result;
    size_t portAt = 0;
    std::string why = takeProtocol(lowerCase(name.substr(0, separator)), result);
    if (why.empty()) {
        why = !rest.empty() && rest[0] == '[' ? takeBracketedHost(rest, result, portAt)
                                              : takePlainHost(rest, result, portAt);
    }
    if (why.empty()) why = takePortNumber(rest.substr(portAt), result);
    if (!why.empty()) return refuse(problem, name, why);
    return result;
}

std::string networkPortNameProblem(const std::string& name) {
    std::string problem;
    if (isNetworkPortName(name)) parseNetworkPortName(name, &problem);
    return problem;
}

std::string bareServerHint(const std::string& name) {
    if (isNetworkPortName(name)) return {};
    const auto asRaw = parseNetworkPortName(std::string("socket") + kSeparator + name);
    if (!asRaw) return {};
    return std::string("did you mean socket") + kSeparator + name + " or rfc2217" + kSeparator +
           name + "?";
}

bool sameNetworkPort(const std::string& a, const std::string& b) {
    const auto nameA = parseNetworkPortName(a);
    const auto nameB = parseNetworkPortName(b);
    if (!nameA || !nameB) return a == b;
    if (nameA->port != nameB->port) return false;
    if (lowerCase(nameA->host) == lowerCase(nameB->host)) return true;
    constexpr auto kLookupTime = std::chrono::seconds(2);
    const auto addressesA = TcpSocket::addressesOf(nameA->host, kLookupTime);
    const auto addressesB = TcpSocket::addressesOf(nameB->host, kLookupTime);
    return std::any_of(addressesA.begin(), addressesA.end(), [&](const std::string& address) {
        return std::find(addressesB.begin(), addressesB.end(), address) != addressesB.end();
    });
}

PortHandle openNetworkPort(const std::string& name, uint32_t baud, PortOpenResult* why,
                           const TlsSettings& tls) {
    std::string problem;
    const auto parsed = parseNetworkPortName(name, &problem);
    if (!parsed) return failWith(why, problem, 0, false, {}, true);
    ConnectFailure failure;
    const auto connectStart = LinkClock::now();
    auto socket = TcpSocket::connect(parsed->host, parsed->port,
                                     std::chrono::milliseconds(kNetworkConnectTimeoutMs), failure);
    if (!socket) {
        return failWith(why, connectFailureText(*parsed, failure), 0,
                        failure.kind == ConnectFailure::Kind::refused, {},
                        failure.kind == ConnectFailure::Kind::resolve);
    }
    std::unique_ptr<ByteStream> stream = std::move(socket);
    if (parsed->tls) {
        TlsFailure failed;
        stream = startTls(
            std::unique_ptr<TcpSocket>(static_cast<TcpSocket*>(stream.release())), parsed->host,
            tls, connectStart + std::chrono::milliseconds(2 * kNetworkConnectTimeoutMs), failed);
        if (!stream) {
            return failWith(why, "the server " + serverText(*parsed) + ": " + failed.text, 0, false,
                            {}, failed.definite);
        }
    }
    const bool rfc2217 = parsed->protocol == NetworkPortName::Protocol::rfc2217;
    auto port = std::make_unique<NetworkPort>(std::move(stream), rfc2217, baud);
    const std::string refusal =
        port->setUpLine(serverText(*parsed), LinkClock::now() - connectStart);
    if (!refusal.empty()) {
        failWith(why, refusal, port->lastError(), port->serverBusy(), port->takeNotes(),
                 port->refusedBySettings() || port->streamRefused());
        if (why) why->hint = port->rawPortHint();
        return nullptr;
    }
    if (why) *why = PortOpenResult{};
    return port;
}

}  // namespace vantrel
