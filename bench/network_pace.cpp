// Whole updates of built-in image 2 through ser2net over RFC 2217 (set up as the README says),
// against vantrel-sim paced at 9600 baud on a pty behind it:
// - one logger: wall time against the floor the wire sets, and the updater's CPU time;
// - eight loggers at once, one vantrel-update with eight ports: its CPU time;
// - one logger through the test's delaying proxy at 10, 50 and 100 ms each way: wall time
//   against the floor plus one round trip per exchange;
// - one logger over TLS (ser2net's TLS accepter, a certificate of an authority made with the
//   openssl program): wall time against the floor, and the updater's CPU time.
//   bench_network_pace <dir with vantrel-update and vantrel-sim> [one|eight|delayed [MS...]|tls]
// A pty has no modem lines: the modem-lines shim preloaded into ser2net lets it acknowledge
// DTR and RTS as on a USB adapter.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/delay_proxy.hpp"
#include "wire_pace.hpp"

using namespace vantrel::bench;
using vantrel::testing_support::DelayProxy;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each benchmark goes through updateThroughSer2net, which starts the paced simulators, writes a
// ser2net configuration with one TCP port per pty, starts ser2net and runs the updater against
// those ports. The results come back in a Run: times from the finished updater process, the floor
// from the character counts the simulators leave in files, and the exchanges from the updater's
// trace. The bench functions turn these into ratios and print them. A failed run makes main skip
// the benchmarks after it and return 1, while a missed goal is only printed.
constexpr const char* kSer2net = VANTREL_SER2NET_BIN;
constexpr const char* kShim = VANTREL_MODEM_SHIM;
constexpr const char* kOpenssl = VANTREL_OPENSSL_BIN;
// The updater's CPU time over its wall time through ser2net with the README's settings.
constexpr double kGoalCpuShareOne = 0.003;
constexpr double kGoalCpuShareEight = 0.015;
constexpr int kSeveral = 8;
constexpr int kDefaultDelaysMs[] = {10, 50, 100};

// The listener serves only to learn a port number and is closed at once, so that ser2net can bind
// the port itself.
uint16_t freePort() {
    uint16_t port = 0;
    ::close(vantrel::testing_support::listenOnFreePort(port));
    return port;
}

// Finds out by trying to take the port: bind fails while a listener holds it. No connection is
// made, so ser2net sees no client and does not open the serial device for this test.
bool listening(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = vantrel::testing_support::loopbackAddress(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return taken;
}

// The floor is raised logger by logger from 0, so each run needs a fresh Run. exchanges stays 0
// with several loggers, because no common trace is written then.
struct Run {
    double wall = 0;
    double cpu = 0;    // the updater's user and system time
    double floor = 0;  // the slowest logger's
    size_t exchanges = 0;
    size_t repeats = 0;  // jobs started beyond one per logger
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// 2 s and 500000 µs give 2.5.
double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Takes the arguments by value because it puts the program in front of them. It waits for the end,
// so the next call can use the files this one wrote. Each call overwrites openssl.err, which
// therefore holds the messages of the last call only.
bool runOpenssl(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), kOpenssl);
    const pid_t child = spawn(args, (dir / "openssl.out").string(), (dir / "openssl.err").string());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An authority (ca.pem) and a server certificate for localhost signed by it (server.pem/.key).
bool makeCertificates(const fs::path& dir) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. The name has to match the host in the TLS address given to the updater.
    std::ofstream(dir / "server.ext") << "subjectAltName=DNS:localhost\n";
    const auto at = [&](const char* name) { return (dir / name).string(); };
    // The order is fixed: the third call signs the request of the second with the key and
    // certificate of the first, and && stops at the first failure. -nodes leaves the keys
    // unencrypted, so that nothing asks for a passphrase.
    return runOpenssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=bench-ca", "-keyout", at("ca.key"), "-out", at("ca.pem")}) &&
           runOpenssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                            "-keyout", at("server.key"), "-out", at("server.csr")}) &&
           runOpenssl(dir, {"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey",
                            at("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                            at("server.ext"), "-out", at("server.pem")});
}

// Paced updates of image 2 on `loggers` loggers through one ser2net and one vantrel-update,
// straight or (oneWayMs > 0) through the delaying proxy, or over TLS.
bool updateThroughSer2net(const fs::path& bin, int loggers, int oneWayMs, Run& run,
                          bool tls = false) {
    // The name keeps the runs of one process apart: process 4321 with one logger and 50 ms gives
    // vantrel-bench-net-4321-1-50. The suffix separates the TLS run from the plain one, which has
    // the same numbers.
    const fs::path dir =
        fs::temp_directory_path() /
        ("vantrel-bench-net-" + std::to_string(getpid()) + "-" + std::to_string(loggers) + "-" +
         std::to_string(oneWayMs) + (tls ? "-tls" : ""));
    fs::create_directories(dir);
    if (tls && !makeCertificates(dir)) {
        std::fprintf(stderr, "no certificates: %s\n", slurp(dir / "openssl.err").c_str());
        return false;
    }
    const std::string tlsLayer = "ssl(key=" + (dir / "server.key").string() +
                                 ",cert=" + (dir / "server.pem").string() + "),";
    std::vector<pid_t> sims;
    std::vector<std::string> links, devices;
    std::vector<uint16_t> ports;
    std::ofstream yaml(dir / "ser2net.yaml");
    for (int i = 0; i < loggers; ++i) {
        links.push_back((dir / ("logger" + std::to_string(i))).string());
        sims.push_back(startPacedLogger(bin, links.back()));
        // ser2net and the shim are given the pty's own path, not the link. read_symlink throws if
        // the link is not there.
        devices.push_back(fs::read_symlink(links.back()).string());
        ports.push_back(freePort());
        // One connection per logger, tying its TCP port to its pty. With chardelay off, ser2net
        // passes characters on at once instead of waiting to gather more, a wait that would
        // lengthen the exchanges.
        yaml << "connection: &logger" << i << "\n"
             << "  accepter: telnet(rfc2217)," << (tls ? tlsLayer : "") << "tcp(nodelay),127.0.0.1,"
             << ports.back() << "\n"
             << "  connector: serialdev," << devices.back() << ",9600n81,local\n"
             << "  options:\n"
             << "    chardelay: false\n";
    }
    // Closing flushes the file, which ser2net reads as it starts.
    yaml.close();
    std::string ptys;
    // Joined by colons: /dev/pts/3 and /dev/pts/4 become /dev/pts/3:/dev/pts/4.
    for (const auto& device : devices) ptys += (ptys.empty() ? "" : ":") + device;
    // spawn hands the current environment to the child, so both variables are set just for ser2net
    // and removed right after it. Otherwise the updater, started later, would load the shim as
    // well.
    setenv("LD_PRELOAD", kShim, 1);
    setenv("VANTREL_MODEM_PTYS", ptys.c_str(), 1);
    const pid_t server = spawn({kSer2net, "-n", "-d", "-c", (dir / "ser2net.yaml").string(), "-P",
                                (dir / "ser2net.pid").string()},
                               (dir / "ser2net.out").string(), (dir / "ser2net.err").string());
    unsetenv("LD_PRELOAD");
    unsetenv("VANTREL_MODEM_PTYS");
    for (uint16_t port : ports) {
        // Gives ser2net up to 500 waits of 10 ms, about 5 s per port, and then goes on in any
        // case.
        for (int i = 0; i < 500 && !listening(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<std::unique_ptr<DelayProxy>> proxies;
    std::vector<std::string> argv = {(bin / "vantrel-update").string(), "--yes", "--trace",
                                     (dir / "trace.txt").string()};
    // port is a copy, so pointing it at the proxy leaves the list of ser2net's ports unchanged.
    for (uint16_t port : ports) {
        if (oneWayMs > 0) {
            proxies.push_back(
                std::make_unique<DelayProxy>(port, std::chrono::milliseconds(oneWayMs)));
            port = proxies.back()->port();
        }
        // TLS uses the name localhost because the certificate was made for that name, not for the
        // numeric address.
        argv.insert(argv.end(),
                    {"--port", (tls ? "rfc2217+tls://localhost:" : "rfc2217://127.0.0.1:") +
                                   std::to_string(port)});
    }
    if (tls) argv.insert(argv.end(), {"--tls-ca", (dir / "ca.pem").string()});
    // Removes --trace and its path, which stand at positions 2 and 3. An argument put in front of
    // them would make this erase the wrong pair.
    if (loggers > 1) argv.erase(argv.begin() + 2, argv.begin() + 4);  // one trace per port
    const auto start = Clock::now();
    const pid_t update = spawn(argv, (dir / "update.out").string(), (dir / "update.err").string());
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so the CPU time of ser2net and the simulators
    // stays out of the result.
    wait4(update, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // The proxies have to live until the updater has ended, since its connections run through
    // them. The simulators are then ended and waited for before their statistics are read below.
    proxies.clear();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    for (pid_t sim : sims) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        // The directory is left in place here so that the outputs can be read.
        std::fprintf(stderr, "the update failed (its output is in %s):\n%s", dir.c_str(),
                     slurp(dir / "update.err").c_str());
        return false;
    }
    const auto started = occurrences(slurp(dir / "update.out"), "Start at serial port");
    // The comparison guards the unsigned subtraction, which would wrap: 7 starts for 8 loggers
    // give 0, and 9 give 1.
    run.repeats = started > static_cast<size_t>(loggers) ? started - loggers : 0;
    for (const auto& link : links) {
        unsigned long long received = 0, sent = 0;
        const std::string stats = slurp(link + ".err");
        if (std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu",
                        &received, &sent) != 2) {
            std::fprintf(stderr, "no statistics from the simulator: %s\n", stats.c_str());
            return false;
        }
        // Both directions are added up: 9600 characters in total take 10 s, and with the fixed
        // waits of 4.701 s the floor is 14.701 s. The slowest logger counts, as the run lasts
        // until the last one is done.
        run.floor =
            std::max(run.floor, static_cast<double>(received + sent) * kBitsPerCharacter / kBaud +
                                    kFixedWaitsSeconds);
    }
    // With several loggers this file does not exist, so the loop ends at once. Otherwise each line
    // with a write counts as one exchange.
    std::ifstream lines(dir / "trace.txt");
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" write ") != std::string::npos) ++run.exchanges;
    }
    // VANTREL_BENCH_KEEP=1 keeps the traces and outputs for a look.
    if (!std::getenv("VANTREL_BENCH_KEEP")) fs::remove_all(dir);
    return true;
}

void printVerdict(const char* what, double value, double goal) {
    std::printf("%s: %.4f  goal <= %.4f  %s\n", what, value, goal,
                value <= goal ? "met" : "MISSED");
}

// The floor includes the fixed waits once per logger, so a repeated job raises the wall time
// ratio; the note explains such a result.
void noteRepeats(const Run& run) {
    if (run.repeats > 0) std::printf("note: the run took %zu repeats\n", run.repeats);
}

bool benchOne(const fs::path& bin) {
    Run run;
    if (!updateThroughSer2net(bin, 1, 0, run)) return false;
    noteRepeats(run);
    std::printf(
        "update of image 2 at 9600 baud through ser2net (RFC 2217): wall %.2f s, floor "
        "%.2f s, CPU %.2f s\n",
        run.wall, run.floor, run.cpu);
    printVerdict("wall time / wire floor", run.wall / run.floor, kGoalWallOverFloor);
    printVerdict("CPU time / wall time", run.cpu / run.wall, kGoalCpuShareOne);
    return true;
}

// Only the CPU share has a goal here; the wall time and the slowest floor are printed for
// information.
bool benchEight(const fs::path& bin) {
    Run run;
    if (!updateThroughSer2net(bin, kSeveral, 0, run)) return false;
    noteRepeats(run);
    std::printf(
        "%d loggers at once through ser2net: wall %.2f s, slowest floor %.2f s, CPU %.2f s\n",
        kSeveral, run.wall, run.floor, run.cpu);
    printVerdict("CPU time / wall time", run.cpu / run.wall, kGoalCpuShareEight);
    return true;
}

bool benchDelayed(const fs::path& bin, const std::vector<int>& delaysMs) {
    for (int oneWay : delaysMs) {
        // Declared inside the loop because the floor only grows and the exchanges add up; values
        // from one delay would spoil the next.
        Run run;
        if (!updateThroughSer2net(bin, 1, oneWay, run)) return false;
        noteRepeats(run);
        // 50 ms each way is 0.1 s per round trip, so 200 exchanges add 20 s to the floor.
        const double roundTrip = 2.0 * oneWay / 1000.0;
        const double allowed = run.floor + static_cast<double>(run.exchanges) * roundTrip;
        std::printf(
            "%d ms each way: wall %.2f s, floor %.2f s + %zu exchanges x %.0f ms = %.2f s\n",
            oneWay, run.wall, run.floor, run.exchanges, roundTrip * 1000, allowed);
        printVerdict("wall time / (floor + round trips)", run.wall / allowed, kGoalWallOverFloor);
    }
    return true;
}

bool benchTls(const fs::path& bin) {
    // Returns true, so that a machine without openssl does not fail the whole benchmark.
    if (std::string(kOpenssl).empty()) {
        std::printf("the openssl program is missing: the TLS benchmark is left out\n");
        return true;
    }
    Run run;
    if (!updateThroughSer2net(bin, 1, 0, run, true)) return false;
    noteRepeats(run);
    std::printf(
        "update of image 2 at 9600 baud through ser2net's TLS accepter (RFC 2217 over TLS): "
        "wall %.2f s, floor %.2f s, CPU %.2f s\n",
        run.wall, run.floor, run.cpu);
    printVerdict("wall time / wire floor", run.wall / run.floor, kGoalWallOverFloor);
    printVerdict("CPU time / wall time", run.cpu / run.wall, kGoalCpuShareOne);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string(kSer2net).empty() || !fs::exists(kSer2net)) {
        std::printf("ser2net is not installed: the network benchmark is left out\n");
        return 0;
    }
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    const std::string part = argc > 2 ? argv[2] : "";
    std::vector<int> delays(std::begin(kDefaultDelaysMs), std::end(kDefaultDelaysMs));
    // Delays on the command line replace the defaults: "delayed 20 200" runs two updates. A delay
    // of 0 runs without the proxy.
    if (part == "delayed" && argc > 3) {
        delays.clear();
        for (int i = 3; i < argc; ++i) delays.push_back(std::atoi(argv[i]));
    }
    bool ok = true;
    // ok comes first in each condition, so after a failure the later benchmarks are not started.
    if (part.empty() || part == "one") ok = ok && benchOne(bin);
    if (part.empty() || part == "eight") ok = ok && benchEight(bin);
    if (part.empty() || part == "delayed") ok = ok && benchDelayed(bin, delays);
    if (part.empty() || part == "tls") ok = ok && benchTls(bin);
    return ok ? 0 : 1;
}
