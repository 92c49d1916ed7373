// A network port against a plain TCP server of the test's own: the serial port's contract
// (bytes both ways, a silent read that times out, a purge, a server that goes away) and the
// reasons a connection fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "link/network_port.hpp"
#include "link/serial_port.hpp"
#include "support/port_calls.hpp"

namespace vantrel {
namespace {

// A listening socket on a free port of the loopback interface.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (client_ >= 0) ::close(client_);
        if (fd_ >= 0) ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }
    std::string name() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    int accept() {
        client_ = ::accept(fd_, nullptr, nullptr);
        return client_;
    }
    void closeListening() {
        ::close(fd_);
        fd_ = -1;
    }
    void closeClient() {
        ::close(client_);
        client_ = -1;
    }

  private:
    int fd_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
};

TEST(NetworkPort, CarriesBytesBothWaysWithTheLinksDeadlinesAndFailsWhenTheServerLeaves) {
    Listener server;
    PortOpenResult why;
    PortHandle port = openComPort(server.name(), kLinkBaud, &why);
    ASSERT_TRUE(port) << describeOpenFailure(why);
    const int client = server.accept();
    ASSERT_GE(client, 0);
    EXPECT_FALSE(port->modemLines().present) << "a raw connection has no say over the lines";

    const uint8_t frame[8] = {0x81, 0xFF, 0, 0, 0, 0, 0, 0xAA};
    size_t moved = 0;
    ASSERT_TRUE(testing_support::movedInto(port->write(frame, sizeof frame), moved));
    EXPECT_EQ(moved, sizeof frame);
    uint8_t seen[8] = {};
    ASSERT_EQ(::recv(client, seen, sizeof seen, MSG_WAITALL), 8);
    EXPECT_EQ(0, std::memcmp(seen, frame, 8)) << "raw TCP: 0xFF is not doubled";

    // Something stale, purged; then an answer in two pieces.
    ASSERT_EQ(::send(client, "stale", 5, 0), 5);
    ::usleep(50'000);
    EXPECT_TRUE(port->clearError());
    EXPECT_TRUE(port->purge());
    ASSERT_EQ(::send(client, "ans", 3, 0), 3);
    ASSERT_EQ(::send(client, "wer", 3, 0), 3);
    uint8_t answer[6] = {};
    ASSERT_TRUE(testing_support::movedInto(port->read(answer, sizeof answer), moved));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), moved), "answer");

    // A silent line: the read gives up after 200 + n ms with nothing, and that is no failure.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing_support::movedInto(port->read(answer, 8), moved));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(moved, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(208));

    server.closeClient();
    EXPECT_FALSE(testing_support::movedInto(port->read(answer, 8), moved));
    EXPECT_TRUE(port->hungUp());
    EXPECT_EQ(port->failureDetail(), "the server closed the connection");
    EXPECT_FALSE(testing_support::movedInto(port->write(frame, sizeof frame), moved))
        << "every later call fails too";
    EXPECT_EQ(describePortFailure(11, {{}, true, port->lastError(), port->failureDetail()}),
              "disconnected: the server closed the connection");
}

// A server that answers each one-byte request after its delay: a network with that round trip.
TEST(NetworkPort, AnswerDeadlinesGrowByTheRoundTripTheAnswersShow) {
    using namespace std::chrono_literals;
    Listener server;
    PortOpenResult why;
    PortHandle port = openComPort(server.name(), kLinkBaud, &why);
    ASSERT_TRUE(port) << describeOpenFailure(why);
    const int client = server.accept();
    ASSERT_GE(client, 0);
    EXPECT_EQ(port->roundTripMs(), -1) << "nothing measured yet";

    // 150 ms fits a local port's deadline for one byte (201 ms); 400 ms only one that grew.
    const std::chrono::milliseconds delays[] = {150ms, 400ms};
    std::thread network([&] {
        for (auto delay : delays) {
            uint8_t request = 0;
            if (::recv(client, &request, 1, MSG_WAITALL) != 1) return;
            std::this_thread::sleep_for(delay);
            ::send(client, &request, 1, MSG_NOSIGNAL);
        }
    });
    for (auto delay : delays) {
        SCOPED_TRACE(delay.count());
        const uint8_t request = 0x55;
        uint8_t answer = 0;
        size_t moved = 0;
        ASSERT_TRUE(testing_support::movedInto(port->write(&request, 1), moved));
        ASSERT_TRUE(testing_support::movedInto(port->read(&answer, 1), moved));
        EXPECT_EQ(moved, 1u);
    }
    network.join();
    // What the answer cost beyond its one character on the line (1 ms at 9600 baud).
    EXPECT_GE(port->roundTripMs(), 148);
    EXPECT_LT(port->roundTripMs(), 250) << "of two samples the median is the lower";
    PortDiagnostics slow;
    slow.roundTripMs = port->roundTripMs();
    EXPECT_EQ(describePortFailure(30, slow),
              "over the network, whose round trip the port measured at " +
                  std::to_string(port->roundTripMs()) + " ms");
    EXPECT_EQ(describePortFailure(30, {}), "") << "a local port's silence says nothing more";
}

// A network slower than the server's line: an answer trickling in at one character per 3 ms gets
// the time its pace needs; and the rest of an answer that came too late for its read is dropped
// by the next purge instead of being read as the next answer.
TEST(NetworkPort, ASlowAnswerGetsItsTimeAndTheLateRestOfOneIsDropped) {
    using namespace std::chrono_literals;
    Listener server;
    PortOpenResult why;
    PortHandle port = openComPort(server.name(), kLinkBaud, &why);
    ASSERT_TRUE(port) << describeOpenFailure(why);
    const int client = server.accept();
    ASSERT_GE(client, 0);
    const auto sendSlowly = [client](const std::string& bytes, std::chrono::milliseconds gap) {
        for (char c : bytes) {
            ::send(client, &c, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(gap);
        }
    };
    const auto exchange = [&](const std::string& request, size_t answer) {
        EXPECT_TRUE(port->purge());
        EXPECT_TRUE(port->write(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
        std::string got(answer, '\0');
        const PortCall read = port->read(reinterpret_cast<uint8_t*>(got.data()), answer);
        EXPECT_TRUE(read.ok());
        got.resize(read.moved);
        return got;
    };

    // 139 characters at 3 ms: 417 ms, where a local port's deadline is 339 ms. Then half an
    // answer, nothing for a while, and its other half: too late for the read, but after the
    // retry's purge; the retry's own answer follows its request.
    const std::string line(139, 'L');
    std::thread network([&] {
        const auto request = [client] {
            char byte = 0;
            return ::recv(client, &byte, 1, MSG_WAITALL) == 1;
        };
        if (!request()) return;
        sendSlowly(line, 3ms);
        if (!request()) return;
        sendSlowly("0123456789", 0ms);
        std::this_thread::sleep_for(600ms);
        sendSlowly("ABCDEFGHIJ", 0ms);
        if (!request()) return;
        sendSlowly("answer of the retry!", 0ms);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("a", line.size()), line);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 417ms);
    EXPECT_EQ(exchange("b", 20), "0123456789");
    std::this_thread::sleep_for(100ms);  // the retry's pause
    EXPECT_EQ(exchange("b", 20), "answer of the retry!");
    network.join();
}

TEST(NetworkPort, SaysWhyItCouldNotConnect) {
    Listener closed;
    closed.closeListening();  // a free port that nobody listens on
    struct Case {
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        {closed.name(), "refused the connection"},
        {"rfc2217://no-such-host.invalid:2217", "does not resolve"},
        {"rfc2217://host", "no port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOpenResult why;
        EXPECT_FALSE(openComPort(c.name, kLinkBaud, &why));
        EXPECT_EQ(why.failure, PortOpenFailure::network);
        EXPECT_NE(describeOpenFailure(why).find(c.reason), std::string::npos)
            << describeOpenFailure(why);
    }
}

TEST(NetworkPort, AServerThatDoesNotSpeakRfc2217IsToldApartWithinTheConnectTime) {
    Listener raw;  // accepts, says nothing: a raw TCP port
    PortOpenResult why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(openComPort("rfc2217://127.0.0.1:" + std::to_string(raw.port()), kLinkBaud, &why));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kNetworkConnectTimeoutMs + 1000));
    EXPECT_NE(describeOpenFailure(why).find("did not acknowledge the COM-PORT-OPTION"),
              std::string::npos)
        << describeOpenFailure(why);
    EXPECT_NE(describeOpenFailure(why).find("socket://"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
