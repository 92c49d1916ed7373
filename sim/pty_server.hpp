#pragma once
// The simulated logger (or another far end of the link) on a pseudo-terminal, so that a real
// program can open it like a serial port. POSIX only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/link_peer.hpp"

namespace vantrel::sim {

class PtyServer {
  public:
    // Opens the pseudo-terminal, raw (no echo). It keeps its own descriptor of the slave open
    // so that a client closing the port is no hang-up for the server. `baud` > 0 paces every
    // character received and sent at that rate, 10 bits a character.
    // Throws std::system_error on failure.
    explicit PtyServer(std::shared_ptr<LinkPeer> logger, int baud = 0);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The device a client opens, e.g. "/dev/pts/3".
    const std::string& slavePath() const { return slavePath_; }

    // Serves until `stop` is set (checked at least every 50 ms) or the logger hangs up, which
    // closes the pseudo-terminal for good. Throws std::system_error when the terminal fails.
    void serve(const std::atomic<bool>& stop);

    // Characters that crossed the link so far, in each direction.
    uint64_t charactersReceived() const { return received_.load(); }
    uint64_t charactersSent() const { return sent_.load(); }

  private:
    void closeTerminal();

    std::shared_ptr<LinkPeer> logger_;
    int baud_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> sent_{0};
};

}  // namespace vantrel::sim
