#pragma once
// The simulated logger on a pseudo-terminal, so that a real program can open it like a
// serial port. POSIX only.
#include <atomic>
#include <memory>
#include <string>

#include "sim/simulated_logger.hpp"

namespace vantrel::sim {

class PtyServer {
  public:
    // Opens the pseudo-terminal, raw (no echo). It keeps its own descriptor of the slave open
    // so that a client closing the port is no hang-up for the server. `baud` > 0 paces every
    // character received and sent at that rate, 10 bits a character.
    // Throws std::system_error on failure.
    explicit PtyServer(std::shared_ptr<SimulatedLogger> logger, int baud = 0);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The device a client opens, e.g. "/dev/pts/3".
    const std::string& slavePath() const { return slavePath_; }

    // Serves until `stop` is set (checked at least every 50 ms) or the logger hangs up, which
    // closes the pseudo-terminal for good. Throws std::system_error when the terminal fails.
    void serve(const std::atomic<bool>& stop);

  private:
    void closeTerminal();

    std::shared_ptr<SimulatedLogger> logger_;
    int baud_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace vantrel::sim
