#pragma once
// The simulated logger behind the link's SerialPort interface, in virtual time: a read that
// finds too few bytes costs its full timeout on the clock and no real time at all.
#include <memory>

#include "link/clock.hpp"
#include "link/comm_thread.hpp"
#include "link/serial_port.hpp"
#include "sim/simulated_logger.hpp"

namespace vantrel::sim {

class SimulatedPort : public SerialPort {
  public:
    SimulatedPort(std::shared_ptr<SimulatedLogger> logger, std::shared_ptr<VirtualClock> clock);

    PortCall clearError() override;
    PortCall purge() override;
    // Hands the bytes to the logger at the clock's time; the time stands still.
    PortCall write(const uint8_t* data, size_t n) override;
    // Takes what is ready; when that is fewer than n bytes, lets the full timeout
    // (200 + n ms) pass on the clock and takes again.
    PortCall read(uint8_t* data, size_t n) override;

  private:
    std::shared_ptr<SimulatedLogger> logger_;
    std::shared_ptr<VirtualClock> clock_;
};

// The port name that does not exist in the in-process environment.
constexpr const char* kMissingPortName = "missing";

// A WorkerEnvironment whose ports are SimulatedPorts on `logger` (any name but "missing",
// which fails with notFound), and whose clock is `clock`.
WorkerEnvironment inProcessEnvironment(std::shared_ptr<SimulatedLogger> logger,
                                       std::shared_ptr<VirtualClock> clock);

}  // namespace vantrel::sim
