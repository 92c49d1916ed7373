// Network port names, and the RFC 2217 client against server byte streams: negotiation,
// acknowledgements, refusals and the escaping of 0xFF both ways.
#include "link/network_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/rfc2217_client.hpp"

namespace vantrel {
namespace {

using namespace rfc2217;
using Bytes = std::vector<uint8_t>;

// ---- names ---------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    bool network;         // taken for a network port name at all
    const char* problem;  // part of the usage error; null when the name is good
    // This field and the two below are compared just for rows with network true and a null
    // problem, so the refused rows leave them at their defaults.
    NetworkPortName::Protocol protocol = NetworkPortName::Protocol::rfc2217;
    const char* host = "";
    uint16_t port = 0;
};

TEST(NetworkPortName, IsParsedOrRefusedWithTheReason) {
    using P = NetworkPortName::Protocol;
    const NameCase cases[] = {
        {"rfc2217://logger-7.plant.example:2217", true, nullptr, P::rfc2217,
         "logger-7.plant.example", 2217},
        {"socket://192.168.1.20:4001", true, nullptr, P::socket, "192.168.1.20", 4001},
        {"RFC2217://[::1]:65535", true, nullptr, P::rfc2217, "::1", 65535},
        {"socket://[fe80::1%eth0]:1", true, nullptr, P::socket, "fe80::1%eth0", 1},
        {"/dev/ttyUSB0", false, nullptr},
        {"COM3", false, nullptr},
        {"tcp://host:1", true, "unknown kind \"tcp://\""},
        {"rfc2217://", true, "no host"},
        {"rfc2217://host", true, "no port number"},
        {"rfc2217://host:", true, "no port number"},
        {"rfc2217://host:0", true, "1 to 65535"},
        {"rfc2217://host:65536", true, "1 to 65535"},
        {"rfc2217://host:123456", true, "1 to 65535"},
        {"rfc2217://host:2217?logging=debug", true, "\"?logging=debug\" after the port number"},
        {"rfc2217://::1:2217", true, "goes in brackets"},
        {"rfc2217://[::1:2217", true, "no ']'"},
        {"rfc2217://[::1]2217", true, "no port number"},
        {"rfc2217://[host]:2217", true, "no IPv6 address"},
        {"socket://ho st:1", true, "is no host name"},
        {"rfc2217://[fe80::7]:2217", true, "needs the interface it is on, e.g. [fe80::7%eth0]"},
        {"rfc2217://[FEBF::7]:2217", true, "needs the interface it is on"},
        {"rfc2217://[fec0::7]:2217", true, nullptr, P::rfc2217, "fec0::7", 2217},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNetworkPortName(c.name), c.network);
        const std::string problem = networkPortNameProblem(c.name);
        // A refusal must carry both the specific reason and the accepted forms, so that the user
        // can correct the name from the message alone. There is nothing to parse after that.
        if (c.problem) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_NE(problem.find(kNetworkPortForms), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(problem, "");
        // Local names such as "/dev/ttyUSB0" have an empty problem too, but they have no protocol,
        // host or port to compare.
        if (!c.network) continue;
        const auto parsed = parseNetworkPortName(c.name);
        // Fatal on purpose: the lines below dereference the result. The host is expected without
        // its brackets, so "[::1]" comes back as "::1".
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->protocol, c.protocol);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

// ---- the RFC 2217 client -------------------------------------------------------------------

Bytes option(uint8_t verb, uint8_t opt) {
    return {kIac, verb, opt};
}

// Builds one COM-PORT-OPTION subnegotiation as it stands on the wire: IAC SB, the option, the
// command, the value and IAC SE. Client requests and server answers share this form and differ in
// the command code.
Bytes comPort(uint8_t command, Bytes value) {
    Bytes bytes = {kIac, kSb, kOptionComPort, command};
    for (uint8_t b : value) {
        bytes.push_back(b);
        // A 0xFF inside the value is doubled, or the receiver would take it for the start of a
        // Telnet command, possibly the end of the message. A value of {0xFF} travels as FF FF.
        if (b == kIac) bytes.push_back(kIac);
    }
    bytes.insert(bytes.end(), {kIac, kSe});
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// True when needle occurs as one unbroken run. It suits the opening, where the order and number of
// the other options are left open.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// What a server that takes everything answers to the opening and to the settings.
Bytes serverAgrees() {
    // DO answers the client's own WILL, and WILL answers its DO. Binary needs both because each
    // direction is agreed separately.
    return joined({option(kDo, kOptionComPort), option(kDo, kOptionBinary),
                   option(kWill, kOptionBinary), option(kWill, kOptionSuppressGoAhead),
                   option(kDo, kOptionSuppressGoAhead)});
}
// The server acknowledges a command with the same code plus kServerOffset and the value now in
// force. The baud rate is four bytes, high byte first: 0x2580 is 9600. The parameter replaces the
// answer to the DTR request alone, which lets a test spoil one setting and keep the others good.
Bytes acknowledgements(Bytes dtr = {kControlDtrOn}) {
    const uint8_t ack = kServerOffset;
    return joined({comPort(ack + kSetBaudRate, {0, 0, 0x25, 0x80}),
                   comPort(ack + kSetDataSize, {8}), comPort(ack + kSetParity, {kParityNone}),
                   comPort(ack + kSetStopSize, {kStopBitsOne}),
                   comPort(ack + kSetControl, {kControlNoFlowControl}),
                   comPort(ack + kSetControl, dtr), comPort(ack + kSetControl, {kControlRtsOff})});
}

// Two names of one server port are one port ("named twice"), by the addresses they resolve to.
TEST(NetworkPortName, TwoNamesOfOneServerPortAreOnePort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"rfc2217://localhost:2217", "rfc2217://127.0.0.1:2217", true},
        {"socket://LOCALHOST:4001", "rfc2217://localhost:4001", true},
        {"rfc2217://127.0.0.1:2217", "rfc2217://127.0.0.1:2218", false},
        {"rfc2217://127.0.0.1:2217", "rfc2217://127.0.0.2:2217", false},
        {"socket://no-such-logger.invalid:4001", "socket://127.0.0.1:4001", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameNetworkPort(c.a, c.b), c.same) << c.a << " and " << c.b;
    }
}

// Feeds the server's bytes one at a time, so that every message is also seen split.
Bytes feedByteByByte(ComPortClient& client, const Bytes& fromServer) {
    // Collects just the payload that is left once the Telnet commands are taken out. The client's
    // replies stay queued in it until takeOutput().
    Bytes data;
    for (uint8_t b : fromServer) client.receive(&b, 1, data);
    return data;
}

TEST(ComPortClient, SetsTheLineAndIsReadyOnceEverySettingIsAcknowledged) {
    ComPortClient client(9600);
    client.start();
    // takeOutput() also empties the queue, so the next call shows just what the server's answers
    // brought about.
    const Bytes opening = client.takeOutput();
    EXPECT_TRUE(contains(opening, option(kWill, kOptionComPort)));
    EXPECT_TRUE(contains(opening, option(kDo, kOptionBinary)));

    EXPECT_TRUE(feedByteByByte(client, serverAgrees()).empty());
    const Bytes settings = client.takeOutput();
    // Compared whole, not searched: the settings go out in this order, once each, after the server
    // has agreed to the options.
    EXPECT_EQ(
        settings,
        joined({comPort(kSetBaudRate, {0, 0, 0x25, 0x80}), comPort(kSetDataSize, {8}),
                comPort(kSetParity, {kParityNone}), comPort(kSetStopSize, {kStopBitsOne}),
                comPort(kSetControl, {kControlNoFlowControl}),
                comPort(kSetControl, {kControlDtrOn}), comPort(kSetControl, {kControlRtsOff})}))
        << "the agreed options are not asked for again";
    EXPECT_FALSE(client.ready());
    EXPECT_EQ(client.unacknowledged(),
              "9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR on, RTS off");

    // Line and modem state notifications in between change nothing.
    feedByteByByte(client, comPort(kServerOffset + kNotifyModemState, {0x30}));
    feedByteByByte(client, acknowledgements());
    EXPECT_TRUE(client.ready());
    EXPECT_EQ(client.refusal(), "");
    // Acknowledgements and notifications are not answered, so nothing is left to send.
    EXPECT_FALSE(client.hasOutput());
}

TEST(ComPortClient, NamesTheSettingOrOptionTheServerRefused) {
    struct Case {
        const char* name;
        Bytes fromServer;
        const char* refusal;
    };
    // In the first row all other settings are acknowledged correctly, so one wrong DTR value must
    // be enough to keep the port from being ready. In the second the server reports 0x12C0, which
    // is 4800, and the message must show that number beside the 9600 asked for.
    const Case cases[] = {
        {"dtr_answered_off", joined({serverAgrees(), acknowledgements({9})}),
         "refused the line setting DTR on (SET-CONTROL answered 9)"},
        {"baud_answered_other",
         joined({serverAgrees(), comPort(kServerOffset + kSetBaudRate, {0, 0, 0x12, 0xC0})}),
         "refused the line setting 9600 baud (SET-BAUDRATE answered 4800)"},
        {"com_port_option_refused", option(kDont, kOptionComPort), "refused the COM-PORT-OPTION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPortClient client(9600);
        client.start();
        feedByteByByte(client, c.fromServer);
        EXPECT_FALSE(client.ready());
        EXPECT_NE(client.refusal().find(c.refusal), std::string::npos) << client.refusal();
    }
}

TEST(ComPortClient, AnswersTheServersOptionsOnceAndRefusesWhatTheLinkDoesNotUse) {
    struct Case {
        const char* name;
        Bytes fromServer;
        // The complete output after the opening, so any extra reply fails the row as well.
        Bytes answer;  // empty: no answer
    };
    constexpr uint8_t kTerminalType = 24;
    // Telnet answers a request just when it changes the state of an option; otherwise two ends
    // could confirm each other forever. WILL binary is the reply to the client's own DO and gets
    // no answer. DONT after an accepted DO is a change and gets one WONT. The signature is given
    // even though the COM-PORT-OPTION has not been agreed in that row.
    const Case cases[] = {
        {"echo_refused", option(kWill, kOptionEcho), option(kDont, kOptionEcho)},
        {"terminal_type_refused", option(kDo, kTerminalType), option(kWont, kTerminalType)},
        {"unknown_server_option_refused", option(kWill, kTerminalType),
         option(kDont, kTerminalType)},
        {"requested_binary_is_no_new_request", option(kWill, kOptionBinary), {}},
        {"disabling_what_is_off_needs_no_answer", option(kDont, kOptionEcho), {}},
        {"binary_switched_off_is_confirmed",
         joined({option(kDo, kOptionBinary), option(kDont, kOptionBinary)}),
         option(kWont, kOptionBinary)},
        {"signature_asked_for", comPort(kServerOffset + kSignature, {}),
         comPort(kSignature,
                 Bytes{'v', 'a', 'n', 't', 'r', 'e', 'l', '-', 'u', 'p', 'd', 'a', 't', 'e'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPortClient client(9600);
        client.start();
        // Drops the opening, so that the comparison below sees the answers alone.
        client.takeOutput();
        feedByteByByte(client, c.fromServer);
        EXPECT_EQ(client.takeOutput(), c.answer);
        // Turning down an option the link does not use must not be reported as the server refusing
        // the connection.
        EXPECT_EQ(client.refusal(), "");
    }
}

TEST(ComPortClient, Escapes0xFFBothWaysAndKeepsDataAroundCommands) {
    ComPortClient client(9600);
    client.start();
    feedByteByByte(client, serverAgrees());
    feedByteByByte(client, acknowledgements());
    client.takeOutput();

    Bytes sent;
    const Bytes frame = {0x81, 0xFF, 0x00, 0x0D, 0xFF, 0xFF};
    client.encodeData(frame.data(), frame.size(), sent);
    // Each of the three 0xFF bytes is doubled, which makes nine bytes out of six. The 0x0D gets no
    // NUL after it because binary was agreed.
    EXPECT_EQ(sent, (Bytes{0x81, 0xFF, 0xFF, 0x00, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Data, an escaped 0xFF, a purge acknowledgement and a no-operation in the middle.
    const Bytes fromServer = joined({{0x02, kIac, kIac, 0x0D, 0x00},
                                     comPort(kServerOffset + kPurgeData, {kPurgeReceived}),
                                     {kIac, 241 /* NOP */, 0xC8, kIac, kIac}});
    EXPECT_EQ(feedByteByByte(client, fromServer), (Bytes{0x02, 0xFF, 0x0D, 0x00, 0xC8, 0xFF}))
        << "in binary mode a NUL after CR is data";
    Bytes whole;
    ComPortClient again(9600);
    again.start();
    // The two calls build equal vectors that live until the end of the statement, so pointer and
    // length fit together. This client gets no acknowledgements of its settings, and data must
    // come through all the same.
    again.receive(serverAgrees().data(), serverAgrees().size(), whole);
    again.receive(fromServer.data(), fromServer.size(), whole);
    EXPECT_EQ(whole, (Bytes{0x02, 0xFF, 0x0D, 0x00, 0xC8, 0xFF})) << "the same in one piece";

    client.requestPurge();
    // The purge request is the whole output: receiving data and commands since the last
    // takeOutput() has queued no reply.
    EXPECT_EQ(client.takeOutput(), comPort(kPurgeData, {kPurgeReceived}));
}

// In Telnet's default mode a CR that does not begin a CR LF pair is followed by a NUL. The client
// has to add that NUL when sending and remove it when receiving, or frames containing 0x0D would
// change length.
TEST(ComPortClient, WithoutBinaryACarriageReturnTravelsWithANul) {
    ComPortClient client(9600);
    client.start();
    // The server takes the COM-PORT-OPTION but refuses binary both ways.
    feedByteByByte(client, joined({option(kDo, kOptionComPort), option(kDont, kOptionBinary),
                                   option(kWont, kOptionBinary)}));
    Bytes sent;
    const Bytes line = {'A', 0x0D, 'B'};
    client.encodeData(line.data(), line.size(), sent);
    EXPECT_EQ(sent, (Bytes{'A', 0x0D, 0x00, 'B'}));
    // The NUL after the first CR is removed, while the LF after the second is data and stays.
    // Bytewise feeding means the client must remember the CR from one call to the next.
    EXPECT_EQ(feedByteByByte(client, {'A', 0x0D, 0x00, 'B', 0x0D, 0x0A}),
              (Bytes{'A', 0x0D, 'B', 0x0D, 0x0A}));
}

}  // namespace
}  // namespace vantrel
