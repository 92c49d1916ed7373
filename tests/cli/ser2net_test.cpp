// The real vantrel-update against a logger behind the real ser2net, as in a plant: a simulated
// logger on a pseudo-terminal, ser2net serving it over RFC 2217 and raw TCP with a YAML file
// this test writes. A pseudo-terminal has no modem lines, so the modem-lines shim is preloaded
// into ser2net: SET-CONTROL is then acknowledged as on a real adapter, and the shim's record
// shows what the lines were set to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/delay_proxy.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::readFile;
using testing_support::recordLines;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A TCP port of the loopback interface that nobody listens on right now.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether a program listens on the port. Asked by binding it, not by connecting: a connection
// would make ser2net open the logger's terminal and hold it for a moment.
bool listening(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return taken;
}

class Ser2net : public testing::Test {
  protected:
    test::TempDir temp;
    fs::path dir = temp.root();
    fs::path link = dir / "logger";
    std::unique_ptr<Process> sim;
    std::unique_ptr<Process> server;
    uint16_t telnetPort = 0;
    uint16_t rawPort = 0;
    // With a key and certificate set, ser2net also serves RFC 2217 over TLS on tlsPort, and raw
    // TCP over TLS on tlsRawPort.
    fs::path tlsKey, tlsCert;
    uint16_t tlsPort = 0;
    uint16_t tlsRawPort = 0;

    void SetUp() override {
        if (std::string(VANTREL_SER2NET_BIN).empty() || !fs::exists(VANTREL_SER2NET_BIN)) {
            GTEST_SKIP() << "ser2net is not installed (scripts/setup-debian.sh installs it): the "
                            "tests against a serial server are left out";
        }
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // normal mode, whatever the user has
        startSim({});
    }

    void startSim(std::vector<std::string> options) {
        std::vector<std::string> argv = {VANTREL_SIM_BIN, "--link", link.string(), "--dump",
                                         (dir / "memory.hex").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        sim = std::make_unique<Process>(argv, dir, "sim");
        for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(link)) << sim->err();
    }

    // ser2net in the foreground with both kinds of port on the logger's terminal; with the
    // shim, the terminal has modem lines. A free port can be taken by another test between
    // being found and being bound by ser2net: then ser2net says so and starts again on others.
    // `connectionLines` go into both ports' entries, e.g. "  timeout: 3\n".
    void startServer(bool modemLines = true, const std::string& connectionLines = "") {
        constexpr int kAttempts = 5;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (startServerOnFreePorts(modemLines, connectionLines)) return;
            if (server->err().find("Address already in use") == std::string::npos) break;
        }
        FAIL() << "ser2net does not listen on " << telnetPort << " and " << rawPort << ": "
               << server->err();
    }

    bool startServerOnFreePorts(bool modemLines, const std::string& connectionLines) {
        telnetPort = freePort();
        do {
            rawPort = freePort();
        } while (rawPort == telnetPort);
        const std::string device = fs::read_symlink(link).string();
        std::ofstream(dir / "ser2net.yaml")
            << "connection: &rfc2217\n"
            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort << "\n"
            << "  connector: serialdev," << device << ",9600n81,local\n"
            << connectionLines << "connection: &raw\n"
            << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
            << "  connector: serialdev," << device << ",9600n81,local\n"
            << connectionLines;
        if (!tlsCert.empty()) {
            tlsPort = freePort();
            tlsRawPort = freePort();
            const std::string tls =
                "ssl(key=" + tlsKey.string() + ",cert=" + tlsCert.string() + "),tcp,127.0.0.1,";
            std::ofstream(dir / "ser2net.yaml", std::ios::app)
                << "connection: &tls\n"
                << "  accepter: telnet(rfc2217)," << tls << tlsPort << "\n"
                << "  connector: serialdev," << device << ",9600n81,local\n"
                << "  options:\n    chardelay: false\n"
                << "connection: &tlsraw\n"
                << "  accepter: " << tls << tlsRawPort << "\n"
                << "  connector: serialdev," << device << ",9600n81,local\n"
                << "  options:\n    chardelay: false\n";
        }
        return launchServer(modemLines);
    }

    // ser2net on the ports and with the file of the last start; true once it listens.
    bool launchServer(bool modemLines = true) {
        const std::string device = fs::read_symlink(link).string();
        if (modemLines) {
            setenv("LD_PRELOAD", VANTREL_MODEM_SHIM, 1);
            setenv("VANTREL_MODEM_PTYS", device.c_str(), 1);
            setenv("VANTREL_MODEM_LOG", (dir / "modem-lines").c_str(), 1);
        }
        server.reset();  // an earlier attempt's server goes first
        server = std::make_unique<Process>(
            std::vector<std::string>{VANTREL_SER2NET_BIN, "-n", "-d", "-c",
                                     (dir / "ser2net.yaml").string(), "-P",
                                     (dir / "ser2net.pid").string()},
            dir, "ser2net");
        for (const char* name : {"LD_PRELOAD", "VANTREL_MODEM_PTYS", "VANTREL_MODEM_LOG"}) {
            unsetenv(name);
        }
        for (int i = 0; i < 500; ++i) {
            if (server->err().find("Unable to startup network port") != std::string::npos)
                return false;
            if (listening(telnetPort) && listening(rawPort) &&
                (!tlsPort || (listening(tlsPort) && listening(tlsRawPort))))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort); }
    std::string raw() const { return "socket://localhost:" + std::to_string(rawPort); }

    std::unique_ptr<Process> update(std::vector<std::string> args,
                                    const std::string& name = "update") {
        std::vector<std::string> argv = {VANTREL_UPDATE_BIN, "--yes", "--max-repeats", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir, name);
    }
    std::string image() {
        auto exporter = update({"--export-firmware", "2"}, "export");
        EXPECT_EQ(exporter->wait(), 0);
        return exporter->out();
    }
    // Image 2 cut to its first `dataLines` lines (the vector table is among the first 40) and
    // its end record, loaded as a firmware file in internal mode: an update of some 30 s at
    // 9600 baud instead of two and a half minutes.
    std::string shortImage(size_t dataLines) {
        std::string header, data, end;
        size_t kept = 0;
        for (const std::string& line : testing_support::lines(image())) {
            if (line.rfind(':', 0) != 0) {
                header += line + "\n";
            } else if (line == ":00000001FF") {
                end = line + "\n";
            } else if (kept < dataLines) {
                data += line + "\n";
                ++kept;
            }
        }
        fs::create_directories(dir / "Brennet");
        std::ofstream(dir / "Brennet" / "Orv.conf") << "intern=" << VANTREL_INTERNAL_CODE << "\n";
        const fs::path file = dir / "short.fw";
        std::ofstream(file) << header << data << end;
        return file.string();
    }
};

// ---- whole updates -------------------------------------------------------------------------

TEST_F(Ser2net, UpdatesOverRfc2217AndRawTcpWithTheLineSetAndTheTraceReplayable) {
    startServer();
    const std::string trace = (dir / "trace.txt").string();
    for (const auto& [port, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {rfc2217(), {"--trace", trace}}, {raw(), {}}}) {
        SCOPED_TRACE(port);
        fs::remove(dir / "memory.hex");
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), extra.begin(), extra.end());
        auto job = update(args);
        ASSERT_EQ(job->wait(), 0) << job->out() << job->err();
        EXPECT_NE(job->out().find("Start at serial port \"" + port + "\""), std::string::npos);
        EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(image()));
    }

    // ser2net raised DTR and never RTS on the logger's line.
    const std::string lines = readFile(dir / "modem-lines");
    EXPECT_NE(lines.find("TIOCMSET DTR\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("RTS"), std::string::npos) << lines;

    // The trace has the negotiation as its own events, and the simulator plays the job back.
    const std::string recorded = readFile(trace);
    EXPECT_NE(recorded.find(" telnet received SET-CONTROL 8\n"), std::string::npos);
    EXPECT_NE(recorded.find(" open " + rfc2217() + " 9600 8N1 DTR=1 RTS=0\n"), std::string::npos);
    server.reset();
    sim.reset();
    fs::remove(link);
    startSim({"--replay", trace});
    auto replayed = update({"--port", link.string()}, "replayed");
    EXPECT_EQ(replayed->wait(), 0) << replayed->out() << replayed->err();
}

// ---- a plant network -----------------------------------------------------------------------

// The README's ser2net entry, as far as it ends a connection that a broken network left open:
// a second client is told "in use", a stale connection ends after 30 s.
constexpr const char* kReadmeEntryOptions =
    "  timeout: 30\n"
    "  options:\n"
    "    kickolduser: false\n";
// An entry whose new client takes the port from the one before.
constexpr const char* kKickingEntryOptions =
    "  timeout: 30\n"
    "  options:\n"
    "    kickolduser: true\n";

struct FreezeCase {
    const char* name;
    bool raw;                  // socket:// instead of rfc2217://
    const char* entryOptions;  // of the server's ports
    bool toldHeld;             // the report says the server still held its port
};

void PrintTo(const FreezeCase& c, std::ostream* os) {
    *os << c.name;
}

class Ser2netFreeze : public Ser2net, public testing::WithParamInterface<FreezeCase> {};

// The network stops passing data mid-update and keeps its connection to ser2net: the repeats
// open new connections, the update completes with the logger's memory equal to the image.
TEST_P(Ser2netFreeze, TheRepeatsCompleteTheUpdateOverANewConnection) {
    const FreezeCase& c = GetParam();
    startServer(true, c.entryOptions);
    testing_support::DelayProxy network(c.raw ? rawPort : telnetPort, 0us);
    const std::string port =
        (c.raw ? "socket://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(network.port());
    Process job({VANTREL_UPDATE_BIN, "--yes", "--port", port}, dir, "update");
    ASSERT_TRUE(job.waitForOutput("Progress 10%", 60s)) << job.out() << job.err();
    network.freeze();
    EXPECT_EQ(job.wait(120s), 0) << job.out() << job.err();
    EXPECT_NE(job.out().find("Repeat update because communication error!"), std::string::npos);
    EXPECT_EQ(job.out().find("server port still held by an earlier connection, trying again") !=
                  std::string::npos,
              c.toldHeld)
        << job.out();
    EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(image()));

    // The next run starts at once: the server let the frozen connection go.
    auto next = update({"--port", port}, "next");
    EXPECT_EQ(next->wait(), 0) << next->out() << next->err();
    EXPECT_EQ(next->out().find("Repeat"), std::string::npos) << next->out();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Ser2netFreeze,
    testing::Values(FreezeCase{"kicking_entry_takes_over_the_old_connection", false,
                               kKickingEntryOptions, false},
                    FreezeCase{"inactivity_timeout_only", false, "  timeout: 20\n", true},
                    FreezeCase{"raw_port_inactivity_timeout_only", true, "  timeout: 20\n", true}),
    [](const testing::TestParamInfo<FreezeCase>& info) { return info.param.name; });

// 100 ms each way, more than the answer deadlines of a local port allow: the deadlines grow by
// the round trip the port measured, and the update completes without a repeat.
TEST_F(Ser2net, AnUpdateCompletesAt100MsEachWay) {
    startServer();
    testing_support::DelayProxy network(telnetPort, 100ms);
    auto job = update({"--port", "rfc2217://127.0.0.1:" + std::to_string(network.port())});
    ASSERT_EQ(job->wait(600s), 0) << job->out() << job->err();
    EXPECT_EQ(job->out().find("Repeat"), std::string::npos) << job->out();
    EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(image()));
}

// The objects of a --json run as they arrived, each with the moment the test saw it.
struct Arrival {
    Clock::time_point at;
    nlohmann::json object;
};

// Runs `argv` to its end, reading its standard output as it grows.
std::vector<Arrival> arrivals(const std::vector<std::string>& argv, const fs::path& dir,
                              int* status, std::chrono::seconds limit) {
    Process job(argv, dir, "update");
    std::vector<Arrival> seen;
    size_t read = 0;
    const auto deadline = Clock::now() + limit;
    const auto collect = [&] {
        const std::string out = job.out();
        for (size_t end; (end = out.find('\n', read)) != std::string::npos; read = end + 1) {
            seen.push_back({Clock::now(), nlohmann::json::parse(out.substr(read, end - read))});
        }
    };
    *status = -1;
    while (*status < 0 && Clock::now() < deadline) {
        *status = job.wait(20ms);
        collect();
    }
    return seen;
}

// A logger paced at 9600 baud behind the proxy: the time left that --json gives with the
// progress, at a tenth, half and nine tenths of the update, is within a tenth of what remained
// until the result.
struct LinkCase {
    int oneWayMs;
    double jitter;  // 0.5: each piece ±50 %
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.oneWayMs << " ms each way, jitter " << c.jitter;
}

class Ser2netTimeLeft : public Ser2net, public testing::WithParamInterface<LinkCase> {};

TEST_P(Ser2netTimeLeft, IsWithinATenthOfWhatRemained) {
    sim.reset();
    fs::remove(link);
    startSim({"--baud", "9600"});
    startServer();
    testing_support::DelayProxy network(telnetPort, std::chrono::milliseconds(GetParam().oneWayMs),
                                        GetParam().jitter);
    int status = -1;
    const auto seen = arrivals(
        {VANTREL_UPDATE_BIN, "--yes", "--json", "--max-repeats", "0", "--file", shortImage(100),
         "--port", "rfc2217://127.0.0.1:" + std::to_string(network.port())},
        dir, &status, 300s);
    ASSERT_EQ(status, 0) << readFile(dir / "update.out") << readFile(dir / "update.err");
    ASSERT_EQ(seen.back().object["type"], "exit");
    const auto result = std::find_if(seen.begin(), seen.end(),
                                     [](const Arrival& a) { return a.object["type"] == "result"; });
    ASSERT_NE(result, seen.end());
    for (const int percent : {10, 50, 90}) {
        const auto progress = std::find_if(seen.begin(), seen.end(), [&](const Arrival& a) {
            return a.object["type"] == "notification" && a.object["kind"] == 1 &&
                   a.object["value"] >= percent;
        });
        ASSERT_NE(progress, seen.end()) << percent << "%";
        ASSERT_TRUE(progress->object.contains("seconds_left")) << progress->object.dump();
        const double shown = progress->object["seconds_left"];
        const double remained = std::chrono::duration<double>(result->at - progress->at).count();
        EXPECT_NEAR(shown, remained, remained / 10)
            << "at " << progress->object["value"] << "% with "
            << testing::PrintToString(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(OneWayMs, Ser2netTimeLeft,
                         testing::Values(LinkCase{10, 0}, LinkCase{50, 0}, LinkCase{80, 0},
                                         LinkCase{100, 0}, LinkCase{100, 0.5}));

// 200 ms each way: the deadlines grow with the round trip the port measured, so the update
// still completes.
TEST_F(Ser2net, AnUpdateCompletesAt200MsEachWay) {
    startServer();
    testing_support::DelayProxy network(telnetPort, 200ms);
    auto job = update({"--file", shortImage(100), "--port",
                       "rfc2217://127.0.0.1:" + std::to_string(network.port())});
    ASSERT_EQ(job->wait(300s), 0) << job->out() << job->err();
    EXPECT_EQ(job->out().find("Repeat"), std::string::npos) << job->out();
}

// What a plant network does mid-update, through the README's entry (or the kicking one): the
// job reconnects within its patience, and the logger's memory ends equal to the image.
struct PlantCase {
    const char* name;
    const char* entryOptions;
    std::function<void(Ser2net&, testing_support::DelayProxy&)> fault;
    const char* reported;  // a line of the report that says what happened
};

void PrintTo(const PlantCase& c, std::ostream* os) {
    *os << c.name;
}

class Ser2netPlant : public Ser2net, public testing::WithParamInterface<PlantCase> {
  public:
    using Ser2net::dir;
    using Ser2net::launchServer;
    using Ser2net::rfc2217;
    using Ser2net::server;
};

TEST_P(Ser2netPlant, TheJobReconnectsAndCompletes) {
    const PlantCase& c = GetParam();
    startServer(true, c.entryOptions);
    testing_support::DelayProxy network(telnetPort, 0us);
    const std::string port = "rfc2217://127.0.0.1:" + std::to_string(network.port());
    const std::string file = shortImage(120);
    Process job({VANTREL_UPDATE_BIN, "--yes", "--file", file, "--port", port}, dir, "update");
    ASSERT_TRUE(job.waitForOutput("Progress 20%", 60s)) << job.out() << job.err();
    c.fault(*this, network);
    EXPECT_EQ(job.wait(180s), 0) << job.out() << job.err();
    EXPECT_NE(job.out().find("connection lost: reconnecting (0 s of 120)"), std::string::npos)
        << job.out();
    EXPECT_NE(job.out().find(c.reported), std::string::npos) << job.out();
    EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(readFile(file)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Ser2netPlant,
    testing::Values(
        // After an outage the new connection takes the port from the frozen one at once; the
        // README entry's wait for its timeout is Ser2netFreeze's inactivity_timeout_only.
        PlantCase{"outage_20s", kKickingEntryOptions,
                  [](Ser2net&, testing_support::DelayProxy& network) { network.outage(20s); },
                  "Repeat update because communication error!"},
        PlantCase{"outage_40s", kKickingEntryOptions,
                  [](Ser2net&, testing_support::DelayProxy& network) { network.outage(40s); },
                  "Repeat update because communication error!"},
        PlantCase{"reset", kReadmeEntryOptions,
                  [](Ser2net&, testing_support::DelayProxy& network) { network.reset(); },
                  "disconnected: "},
        PlantCase{"server_killed_and_back_after_3s", kReadmeEntryOptions,
                  [](Ser2net& test, testing_support::DelayProxy&) {
                      auto& self = static_cast<Ser2netPlant&>(test);
                      self.server->signal(SIGKILL);
                      self.server->wait();
                      std::this_thread::sleep_for(3s);
                      ASSERT_TRUE(self.launchServer()) << self.server->err();
                  },
                  "disconnected: "},
        PlantCase{"colleagues_inventory_kicks", kKickingEntryOptions,
                  [](Ser2net& test, testing_support::DelayProxy&) {
                      auto& self = static_cast<Ser2netPlant&>(test);
                      Process inventory(
                          {VANTREL_UPDATE_BIN, "--inventory", "--port", self.rfc2217()}, self.dir,
                          "inventory");
                      inventory.wait(30s);
                  },
                  "another client"}),
    [](const testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

// ---- TLS ----------------------------------------------------------------------------------

// A certificate authority of the test's own, made with the openssl program: a server certificate
// for "localhost" only (no address in it), and a client certificate.
struct Authority {
    fs::path dir;
    fs::path ca, caKey, serverCert, serverKey, clientCert, clientKey;

    Authority(const fs::path& root, const std::string& name) : dir(root / name) {
        fs::create_directories(dir);
        ca = dir / "ca.pem";
        caKey = dir / "ca.key";
        serverCert = dir / "server.pem";
        serverKey = dir / "server.key";
        clientCert = dir / "client.pem";
        clientKey = dir / "client.key";
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name,
             "-keyout", caKey.string(), "-out", ca.string()});
        issue(serverKey, serverCert, "localhost", "subjectAltName=DNS:localhost");
        issue(clientKey, clientCert, "updater", "extendedKeyUsage=clientAuth");
    }

    void issue(const fs::path& key, const fs::path& cert, const std::string& subject,
               const std::string& extension) {
        const fs::path request = dir / (subject + ".csr");
        const fs::path extensions = dir / (subject + ".ext");
        std::ofstream(extensions) << extension << "\n";
        run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + subject, "-keyout",
             key.string(), "-out", request.string()});
        run({"x509", "-req", "-in", request.string(), "-CA", ca.string(), "-CAkey", caKey.string(),
             "-CAcreateserial", "-days", "2", "-extfile", extensions.string(), "-out",
             cert.string()});
    }

    // "AB:CD:..." as the openssl program shows it.
    std::string fingerprint(const fs::path& cert) const {
        const std::string out =
            run({"x509", "-in", cert.string(), "-noout", "-fingerprint", "-sha256"});
        const size_t equals = out.find('=');
        std::string value = equals == std::string::npos ? out : out.substr(equals + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        return value;
    }

    std::string run(std::vector<std::string> args) const {
        args.insert(args.begin(), VANTREL_OPENSSL_BIN);
        Process openssl(args, dir, "openssl");
        EXPECT_EQ(openssl.wait(), 0) << openssl.err();
        return openssl.out();
    }
};

class Ser2netTls : public Ser2net {
  protected:
    void SetUp() override {
        Ser2net::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(VANTREL_OPENSSL_BIN)) GTEST_SKIP() << "the openssl program is missing";
    }
    // One update of the short image with `args` after the common ones; its exit status, and
    // what it said in `said`.
    int tlsUpdate(std::vector<std::string> args, std::string& said) {
        args.insert(args.begin(), {"--network-patience", "0", "--file", file});
        auto job = update(args);
        const int status = job->wait(120s);
        said = job->out() + job->err();
        return status;
    }
    std::string file;
};

// ser2net's own TLS accepter: the update goes through with its authority trusted; the system's
// authorities, another authority and another name end before anything is written, naming the
// certificate.
TEST_F(Ser2netTls, ChecksTheServersCertificateAndItsName) {
    Authority plant(dir, "plant-ca");
    Authority other(dir, "other-ca");
    tlsKey = plant.serverKey;
    tlsCert = plant.serverCert;
    startServer();
    file = shortImage(40);
    const std::string port = "rfc2217+tls://localhost:" + std::to_string(tlsPort);
    const std::string fingerprint = plant.fingerprint(plant.serverCert);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int exitStatus;
        std::string said;
    };
    const Case cases[] = {
        {"the system's authorities",
         {"--port", port},
         10,
         "the server's certificate is not trusted (unable to get local issuer certificate); its "
         "SHA-256 fingerprint is " +
             fingerprint},
        {"another authority",
         {"--port", port, "--tls-ca", other.ca.string()},
         10,
         "its SHA-256 fingerprint is " + fingerprint + "; trust its authority with --tls-ca"},
        {"another name",
         {"--port", "rfc2217+tls://127.0.0.1:" + std::to_string(tlsPort), "--tls-ca",
          plant.ca.string()},
         10,
         "the server's certificate is not for \"127.0.0.1\""},
        {"its authority",
         {"--port", port, "--tls-ca", plant.ca.string()},
         0,
         "succesfully completed"},
        {"raw over TLS",
         {"--port", "socket+tls://localhost:" + std::to_string(tlsRawPort), "--tls-ca",
          plant.ca.string()},
         0,
         "succesfully completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        EXPECT_EQ(tlsUpdate(c.args, said), c.exitStatus) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(fs::exists(dir / "memory.hex"), c.exitStatus == 0);
    }
    EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(readFile(file)));
}

// A logger paced at 9600 baud, whose answers ser2net passes on as they come (chardelay: false),
// a few characters per TLS record:
// every line exchange keeps the line's pace (two 139-character lines, some 290 ms), as over
// plain RFC 2217, instead of waiting for a record at a time.
TEST_F(Ser2netTls, APacedLoggerKeepsTheLinesPace) {
    sim.reset();
    fs::remove(link);
    startSim({"--baud", "9600"});
    Authority plant(dir, "plant-ca");
    tlsKey = plant.serverKey;
    tlsCert = plant.serverCert;
    startServer();
    file = shortImage(40);
    const fs::path trace = dir / "trace.txt";
    std::string said;
    ASSERT_EQ(tlsUpdate({"--port", "rfc2217+tls://localhost:" + std::to_string(tlsPort), "--tls-ca",
                         plant.ca.string(), "--trace", trace.string()},
                        said),
              0)
        << said;
    std::vector<long> exchangeMs;
    long writtenAt = -1;
    for (const std::string& line : testing_support::lines(readFile(trace))) {
        long at = 0;
        char what[8] = {};
        unsigned length = 0;
        if (std::sscanf(line.c_str(), "%ld %7s %u", &at, what, &length) != 3 || length != 139)
            continue;
        if (std::string(what) == "write") writtenAt = at;
        if (std::string(what) == "read" && writtenAt >= 0) exchangeMs.push_back(at - writtenAt);
    }
    ASSERT_GE(exchangeMs.size(), 30u) << readFile(trace).substr(0, 2000);
    std::nth_element(exchangeMs.begin(), exchangeMs.begin() + exchangeMs.size() / 2,
                     exchangeMs.end());
    EXPECT_LT(exchangeMs[exchangeMs.size() / 2], 500) << "the median line exchange, in ms";
}

// A TLS terminator in front of ser2net that demands a client certificate (stunnel: ser2net's
// own check of client certificates refused every certificate here).
TEST_F(Ser2netTls, ATerminatorThatDemandsAClientCertificateGetsOne) {
    if (!fs::exists(VANTREL_STUNNEL_BIN)) GTEST_SKIP() << "stunnel is missing";
    Authority plant(dir, "plant-ca");
    startServer();
    file = shortImage(100);
    const uint16_t terminatorPort = freePort();
    std::ofstream(dir / "stunnel.conf") << "foreground = yes\npid =\n[vantrel]\n"
                                        << "accept = 127.0.0.1:" << terminatorPort << "\n"
                                        << "connect = 127.0.0.1:" << telnetPort << "\n"
                                        << "cert = " << plant.serverCert.string() << "\n"
                                        << "key = " << plant.serverKey.string() << "\n"
                                        << "CAfile = " << plant.ca.string() << "\n"
                                        << "verifyChain = yes\nrequireCert = yes\n";
    Process terminator({VANTREL_STUNNEL_BIN, (dir / "stunnel.conf").string()}, dir, "stunnel");
    for (int i = 0; i < 500 && !listening(terminatorPort); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(listening(terminatorPort)) << terminator.err();
    const std::vector<std::string> common = {
        "--port", "rfc2217+tls://localhost:" + std::to_string(terminatorPort), "--tls-ca",
        plant.ca.string()};

    std::string said;
    EXPECT_EQ(tlsUpdate(common, said), 10) << said;
    EXPECT_NE(said.find("the server demands a client certificate (give it with --tls-cert FILE "
                        "--tls-key FILE)"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(dir / "memory.hex"));

    std::vector<std::string> withCertificate = common;
    withCertificate.insert(withCertificate.end(), {"--tls-cert", plant.clientCert.string(),
                                                   "--tls-key", plant.clientKey.string()});
    EXPECT_EQ(tlsUpdate(withCertificate, said), 0) << said;
    EXPECT_EQ(recordLines(readFile(dir / "memory.hex")), recordLines(readFile(file)));
}

// ---- failures ------------------------------------------------------------------------------

TEST_F(Ser2net, AConnectionCutMidUpdateWithoutPatienceEndsWith11AndTheBootloaderNote) {
    startServer();
    auto job = update({"--port", rfc2217(), "--network-patience", "0"});
    ASSERT_TRUE(job->waitForOutput("Progress 10%", 60s)) << job->out() << job->err();
    server->signal(SIGTERM);
    EXPECT_EQ(job->wait(), 11) << job->out() << job->err();
    const std::string said = job->out() + job->err();
    // A stopped server closes or resets the connection, depending on what it still held.
    EXPECT_NE(said.find(rfc2217() + ": disconnected: "), std::string::npos) << said;
    EXPECT_NE(said.find("The logger waits in its bootloader with its firmware incomplete"),
              std::string::npos)
        << said;
}

struct OpenCase {
    const char* name;
    const char* port;  // {rfc2217}, {raw} and {free} stand for ser2net's ports and a free one
    bool modemLines;   // the shim is in ser2net
    int exitStatus;
    const char* reason;
    const char* notSaid = nullptr;  // a hint that would be wrong here
    const char* traced = nullptr;   // a line of the negotiation the trace keeps
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class Ser2netOpen : public Ser2net, public testing::WithParamInterface<OpenCase> {};

TEST_P(Ser2netOpen, FailsBeforeAnythingIsWrittenAndSaysWhy) {
    const OpenCase& c = GetParam();
    startServer(c.modemLines);
    std::string port = c.port;
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"{rfc2217}", rfc2217()},
             {"{raw}", "127.0.0.1:" + std::to_string(rawPort)},
             {"{free}", std::to_string(freePort())}}) {
        if (const size_t at = port.find(key); at != std::string::npos)
            port.replace(at, key.size(), value);
    }
    const fs::path trace = dir / "trace.txt";
    auto job = update({"--port", port, "--trace", trace.string()});
    EXPECT_EQ(job->wait(), c.exitStatus) << job->out() << job->err();
    const std::string said = job->out() + job->err();
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    if (c.notSaid) {
        EXPECT_EQ(said.find(c.notSaid), std::string::npos) << said;
    }
    EXPECT_FALSE(fs::exists(dir / "memory.hex")) << "nothing was written to the logger";
    if (!c.traced) return;
    // The negotiation up to the failure, then the failed open.
    const std::string recorded = readFile(trace);
    const size_t negotiation = recorded.find(c.traced);
    EXPECT_NE(negotiation, std::string::npos) << recorded;
    EXPECT_GT(recorded.find(" open " + port + " failed: "), negotiation) << recorded;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ser2netOpen,
    testing::Values(OpenCase{"nothing_listening", "rfc2217://127.0.0.1:{free}", true, 10,
                             "refused the connection"},
                    OpenCase{"host_does_not_resolve", "socket://no-such-logger.invalid:4001", true,
                             10, "the host name \"no-such-logger.invalid\" does not resolve"},
                    OpenCase{"bad_name", "rfc2217://127.0.0.1", true, 2, "no port number"},
                    OpenCase{"rfc2217_to_a_raw_port", "rfc2217://{raw}", true, 10,
                             "did not acknowledge the COM-PORT-OPTION within 5 s (a raw TCP "
                             "port? then use socket://)",
                             nullptr, " telnet sent WILL COM-PORT-OPTION\n"},
                    OpenCase{"device_without_modem_lines", "{rfc2217}", false, 10,
                             "did not acknowledge DTR on, RTS off within 5 s (it acknowledged "
                             "the other settings: its device may have no such lines)",
                             "socket://", " telnet received SET-BAUDRATE 9600\n"},
                    OpenCase{"link_local_address_without_its_interface", "rfc2217://[fe80::7]:2217",
                             true, 2,
                             "a link-local address needs the interface it is on, e.g. "
                             "[fe80::7%eth0]"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel
