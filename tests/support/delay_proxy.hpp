#pragma once
// A TCP proxy on the loopback interface that plays a plant network between the updater and a
// serial server: every piece is held back a fixed time in either direction (a round trip of
// twice that), and freeze() makes the network stop passing data on the connections open now
// while it keeps them open at both ends, as a broken link does to a server that never hears of
// it. Connections made afterwards pass again. outage() does the same and, for its time, takes no
// new connection either (their clients wait in the listening queue, unanswered); reset() ends
// the connections open now with a reset towards the client. For the tests and the benchmarks
// alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <random>
#include <thread>
#include <vector>

#include "support/loopback.hpp"

namespace vantrel::testing_support {

class DelayProxy {
  public:
    using Clock = std::chrono::steady_clock;

    // With `jitter` (0.5: ±50 %), each piece is held a time drawn evenly from oneWay × (1 ±
    // jitter), never overtaking the one before it.
    DelayProxy(uint16_t target, std::chrono::microseconds oneWay, double jitter = 0)
        : target_(target), oneWay_(oneWay), jitter_(jitter) {
        listener_ = listenOnFreePort(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~DelayProxy() {
        stop_ = true;
        thread_.join();
        for (auto& link : links_) link.close();
        ::close(listener_);
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    uint16_t port() const { return port_; }
    // The connections open now pass nothing from here on, and stay open.
    void freeze() { freezeRequests_.fetch_add(1); }
    // freeze(), and no connection is taken for `time` from now.
    void outage(std::chrono::milliseconds time) {
        outageUntil_.store((Clock::now() + time).time_since_epoch().count());
        freeze();
    }
    // The connections open now end: reset towards the client, closed towards the server.
    void reset() { resetRequests_.fetch_add(1); }
    // Connections accepted so far.
    int connections() const { return accepted_.load(); }

  private:
    struct Piece {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    struct Direction {
        int from, to;
        std::deque<Piece> held;
    };
    struct Link {
        int client, server;
        Direction up, down;
        bool frozen = false;
        void close() const {
            ::close(client);
            ::close(server);
        }
    };

    static void fastSocket(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }

    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopbackAddress(target_);
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fastSocket(client);
        fastSocket(server);
        links_.push_back({client, server, {client, server, {}}, {server, client, {}}});
        accepted_.fetch_add(1);
    }

    // Delivers what is due; false once the far side is gone.
    static bool deliver(Direction& d, Clock::time_point now, std::chrono::microseconds& wait) {
        while (!d.held.empty() && d.held.front().due <= now) {
            const auto& bytes = d.held.front().bytes;
            if (::send(d.to, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return false;
            d.held.pop_front();
        }
        if (!d.held.empty()) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(
                                      d.held.front().due - now));
        }
        return true;
    }

    // One piece in; false once that side has closed.
    bool take(Direction& d) {
        uint8_t chunk[4096];
        const ssize_t n = ::recv(d.from, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        fastSocket(d.from);  // acknowledge at once, also after this receive
        const auto now = Clock::now();
        auto due = now + heldTime();
        if (!d.held.empty()) due = std::max(due, d.held.back().due);
        d.held.push_back({due, std::vector<uint8_t>(chunk, chunk + n)});
        return true;
    }

    // The wait is kept to the microsecond, so that a piece is held its time and not a
    // millisecond more.
    void run() {
        int freezesSeen = 0;
        int resetsSeen = 0;
        while (!stop_) {
            if (const int asked = freezeRequests_.load(); asked != freezesSeen) {
                freezesSeen = asked;
                for (auto& link : links_) link.frozen = true;
            }
            if (const int asked = resetRequests_.load(); asked != resetsSeen) {
                resetsSeen = asked;
                for (auto& link : links_) {
                    const linger abort{1, 0};
                    ::setsockopt(link.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    link.close();
                }
                links_.clear();
            }
            const auto now = Clock::now();
            auto wait = std::chrono::microseconds(20'000);
            const bool taking = now.time_since_epoch().count() >= outageUntil_.load();
            std::vector<pollfd> ends = {{taking ? listener_ : -1, POLLIN, 0}};
            std::vector<Direction*> directions = {nullptr};
            for (auto it = links_.begin(); it != links_.end();) {
                if (it->frozen) {
                    ++it;
                    continue;
                }
                if (!deliver(it->up, now, wait) || !deliver(it->down, now, wait)) {
                    it->close();
                    it = links_.erase(it);
                    continue;
                }
                for (Direction* d : {&it->up, &it->down}) {
                    ends.push_back({d->from, POLLIN, 0});
                    directions.push_back(d);
                }
                ++it;
            }
            wait = std::max(wait, std::chrono::microseconds(0));
            const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000),
                                   static_cast<long>(wait.count() % 1'000'000 * 1000)};
            if (::ppoll(ends.data(), ends.size(), &timeout, nullptr) <= 0) continue;
            if (ends[0].revents & POLLIN) accept();
            std::vector<int> ended;  // closed after the round: `directions` points into links
            for (size_t i = 1; i < ends.size(); ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (!take(*directions[i])) ended.push_back(ends[i].fd);
            }
            for (int fd : ended) closeLinkOf(fd);
        }
    }

    void closeLinkOf(int fd) {
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if (it->client != fd && it->server != fd) continue;
            it->close();
            links_.erase(it);
            return;
        }
    }

    uint16_t target_;
    std::chrono::microseconds heldTime() {
        if (jitter_ <= 0) return oneWay_;
        std::uniform_real_distribution<double> factor(1 - jitter_, 1 + jitter_);
        return std::chrono::microseconds(
            static_cast<int64_t>(static_cast<double>(oneWay_.count()) * factor(random_)));
    }

    std::chrono::microseconds oneWay_;
    double jitter_;
    std::mt19937 random_{2217};  // the proxy thread's own
    uint16_t port_ = 0;
    int listener_ = -1;
    std::list<Link> links_;  // the proxy thread's own
    std::atomic<int> freezeRequests_{0};
    std::atomic<int> resetRequests_{0};
    std::atomic<Clock::rep> outageUntil_{0};
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantrel::testing_support
