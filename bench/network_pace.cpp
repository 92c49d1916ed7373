// A whole update of built-in image 2 through ser2net over RFC 2217 (set up as the README says),
// against vantrel-sim paced at 9600 baud on a pty behind it: wall time against the floor the wire
// sets; then the same through a proxy of this benchmark's own that delays every piece 10 ms each
// way, against the floor plus one 20 ms round trip per exchange.
//   bench_network_pace <dir with vantrel-update and vantrel-sim>
// A pty has no modem lines: the modem-lines shim preloaded into ser2net lets it acknowledge
// DTR and RTS as on a USB adapter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback.hpp"
#include "wire_pace.hpp"

using namespace vantrel::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kOneWayDelay = std::chrono::milliseconds(10);
constexpr double kRoundTripSeconds = 0.020;
constexpr const char* kSer2net = VANTREL_SER2NET_BIN;
constexpr const char* kShim = VANTREL_MODEM_SHIM;

void fastSocket(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Forwards one connection to `target`, each piece held back `kOneWayDelay` in either direction,
// as a network with a 20 ms round trip would. Runs until either side closes.
class DelayProxy {
  public:
    explicit DelayProxy(uint16_t target) : target_(target) {
        listener_ = listenOnFreePort(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~DelayProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

  private:
    struct Piece {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    struct Direction {
        int from, to;
        std::deque<Piece> held;
    };

    // Serves one connection after the other (a repeat of the job connects again).
    void run() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(target_);
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fastSocket(client);
            fastSocket(server);
            Direction up{client, server, {}};
            Direction down{server, client, {}};
            while (!stop_ && pump(up, down)) {
            }
            ::close(client);
            ::close(server);
        }
    }

    // One round of receiving and delivering; false once a side has closed. The wait is kept to
    // the microsecond, so that a piece is held 10 ms and not a millisecond more.
    bool pump(Direction& up, Direction& down) {
        const auto now = Clock::now();
        auto wait = std::chrono::microseconds(100'000);
        for (Direction* d : {&up, &down}) {
            while (!d->held.empty() && d->held.front().due <= now) {
                const auto& bytes = d->held.front().bytes;
                if (::send(d->to, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return false;
                d->held.pop_front();
            }
            if (!d->held.empty()) {
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(
                                          d->held.front().due - now));
            }
        }
        wait = std::max(wait, std::chrono::microseconds(0));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000),
                               static_cast<long>(wait.count() % 1'000'000 * 1000)};
        pollfd ends[2] = {{up.from, POLLIN, 0}, {down.from, POLLIN, 0}};
        if (::ppoll(ends, 2, &timeout, nullptr) < 0) return false;
        Direction* directions[2] = {&up, &down};
        for (int i = 0; i < 2; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP))) continue;
            uint8_t chunk[4096];
            const ssize_t n = ::recv(ends[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            fastSocket(ends[i].fd);  // acknowledge at once, also after this receive
            directions[i]->held.push_back(
                {Clock::now() + kOneWayDelay, std::vector<uint8_t>(chunk, chunk + n)});
        }
        return true;
    }

    uint16_t target_;
    uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Run {
    double wall = 0;
    double floor = 0;
    unsigned long long received = 0, sent = 0;
    size_t exchanges = 0;
    size_t repeats = 0;  // jobs started, the first included
};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// One paced update of image 2 through ser2net, straight or through the delay proxy.
bool updateThroughSer2net(const fs::path& bin, const std::string& shim, bool delayed, Run& run) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("vantrel-bench-net-" + std::to_string(getpid()) + (delayed ? "-delayed" : "-straight"));
    fs::create_directories(dir);
    const std::string link = (dir / "logger").string();
    const pid_t sim = startPacedLogger(bin, link);
    const std::string device = fs::read_symlink(link).string();

    const uint16_t telnetPort = freePort();
    std::ofstream(dir / "ser2net.yaml")
        << "connection: &logger\n"
        << "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << telnetPort << "\n"
        << "  connector: serialdev," << device << ",9600n81,local\n"
        << "  options:\n"
        << "    chardelay: false\n";
    setenv("LD_PRELOAD", shim.c_str(), 1);
    setenv("VANTREL_MODEM_PTYS", device.c_str(), 1);
    const pid_t server = spawn({kSer2net, "-n", "-d", "-c", (dir / "ser2net.yaml").string(), "-P",
                                (dir / "ser2net.pid").string()},
                               (dir / "ser2net.out").string(), (dir / "ser2net.err").string());
    unsetenv("LD_PRELOAD");
    unsetenv("VANTREL_MODEM_PTYS");
    for (int i = 0; i < 500 && !listening(telnetPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::unique_ptr<DelayProxy> proxy;
    if (delayed) proxy = std::make_unique<DelayProxy>(telnetPort);
    const uint16_t port = proxy ? proxy->port() : telnetPort;
    const std::string trace = (dir / "trace.txt").string();
    const auto start = Clock::now();
    const pid_t update =
        spawn({(bin / "vantrel-update").string(), "--port",
               "rfc2217://127.0.0.1:" + std::to_string(port), "--yes", "--trace", trace},
              (dir / "update.out").string(), (dir / "update.err").string());
    int status = 0;
    waitpid(update, &status, 0);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    proxy.reset();
    for (pid_t child : {server, sim}) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        std::fprintf(stderr, "the update failed (its trace and output are in %s):\n%s", dir.c_str(),
                     slurp(dir / "update.err").c_str());
        return false;
    }
    run.repeats = occurrences(slurp(dir / "update.out"), "Start at serial port");
    const std::string stats = slurp(link + ".err");
    const bool counted =
        std::sscanf(stats.c_str(), "vantrel-sim: characters received %llu, sent %llu",
                    &run.received, &run.sent) == 2;
    if (!counted) std::fprintf(stderr, "no statistics from the simulator: %s\n", stats.c_str());
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" write ") != std::string::npos) ++run.exchanges;
    }
    // VANTREL_BENCH_KEEP=1 keeps the traces and outputs for a look.
    if (!std::getenv("VANTREL_BENCH_KEEP")) fs::remove_all(dir);
    run.floor = static_cast<double>(run.received + run.sent) * kBitsPerCharacter / kBaud +
                kFixedWaitsSeconds;
    return ok && counted;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string(kSer2net).empty() || !fs::exists(kSer2net)) {
        std::printf("ser2net is not installed: the network benchmark is left out\n");
        return 0;
    }
    const fs::path bin = argc > 1 ? argv[1] : "build/bin";
    // "delayed": only the run through the delay proxy.
    const bool delayedOnly = argc > 2 && std::string(argv[2]) == "delayed";
    Run straight, delayed;
    if (!delayedOnly && !updateThroughSer2net(bin, kShim, false, straight)) return 1;
    if (!updateThroughSer2net(bin, kShim, true, delayed)) return 1;
    for (const Run* run : {&straight, &delayed}) {
        if (run->repeats > 1) std::printf("note: a run took %zu jobs (repeats)\n", run->repeats);
    }

    std::printf(
        "update of image 2 at 9600 baud through ser2net (RFC 2217): wall %.2f s, floor %.2f s\n",
        straight.wall, straight.floor);
    const double ratio = straight.wall / straight.floor;
    std::printf("wall time / wire floor: %.4f  goal <= %.2f  %s\n", ratio, kGoalWallOverFloor,
                ratio <= kGoalWallOverFloor ? "met" : "MISSED");
    const double allowed =
        delayed.floor + static_cast<double>(delayed.exchanges) * kRoundTripSeconds;
    std::printf(
        "the same with 10 ms each way: wall %.2f s, floor %.2f s + %zu exchanges x 20 ms = %.2f s; "
        "each 10 ms of round trip adds %.1f s\n",
        delayed.wall, delayed.floor, delayed.exchanges, allowed,
        (delayed.wall - straight.wall) / (kRoundTripSeconds / 0.010));
    std::printf("wall time / (floor + round trips): %.4f  goal <= %.2f  %s\n",
                delayed.wall / allowed, kGoalWallOverFloor,
                delayed.wall / allowed <= kGoalWallOverFloor ? "met" : "MISSED");
    return 0;
}
