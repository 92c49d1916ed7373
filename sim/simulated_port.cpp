/*
 * Passes serial port calls on to a simulated logger and stamps each exchange with the time of a
 * shared virtual clock. The calls fail once the logger has hung up; until then, a read that comes
 * up short is the one call here that moves the clock. Ports opened through the environment share
 * one logger and one clock, so reopening a port starts neither afresh.
 */
#include "sim/simulated_port.hpp"

#include <array>

#include "procedure/job_context.hpp"

namespace vantrel::sim {

SimulatedPort::SimulatedPort(std::shared_ptr<SimulatedLogger> logger,
                             std::shared_ptr<VirtualClock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)) {}

namespace {
// A hung-up simulated logger fails every call as a gone device would, without a system error.
PortCall gone(const char* call) {
    return PortCall::failed(call, 0);
}
}  // namespace

PortCall SimulatedPort::clearError() {
    return logger_->hungUp() ? gone("clear") : PortCall::done();
}

PortCall SimulatedPort::purge() {
    if (logger_->hungUp()) return gone("purge");
    std::array<uint8_t, 256> discarded;
    const int64_t now = clock_->nowMs();
    // Every round asks for the output of the same moment, so a purge takes no virtual time; the
    // first empty take ends it.
    while (logger_->takeOutput(discarded.data(), discarded.size(), now) > 0) {
    }
    return PortCall::done();
}

PortCall SimulatedPort::write(const uint8_t* data, size_t n) {
    if (logger_->hungUp()) return gone("write");
    logger_->receive(data, n, clock_->nowMs());
    return PortCall::done(n);
}

PortCall SimulatedPort::read(uint8_t* data, size_t n) {
    if (logger_->hungUp()) return gone("read");
    size_t got = logger_->takeOutput(data, n, clock_->nowMs());
    if (got < n) {
        // With n = 56 and 10 bytes ready, the clock moves 256 ms and the second take asks for the
        // other 46. A total below n is still a done call, and the count tells the caller.
        clock_->advance(readTimeoutMs(n));
        got += logger_->takeOutput(data + got, n - got, clock_->nowMs());
    }
    return PortCall::done(got);
}

WorkerEnvironment inProcessEnvironment(std::shared_ptr<SimulatedLogger> logger,
                                       std::shared_ptr<VirtualClock> clock) {
    WorkerEnvironment env;
    env.clock = clock;
    // A job of the default settings and the built-in images, for a test to replace.
    env.job = std::make_shared<JobContext>(JobSettings{});
    env.openPort = [logger, clock](const std::string& name, uint32_t,
                                   PortOpenResult* why) -> PortHandle {
        if (name == kMissingPortName) {
            if (why) *why = PortOpenResult{PortOpenFailure::notFound, 0, std::nullopt};
            return nullptr;
        }
        return std::make_unique<SimulatedPort>(logger, clock);
    };
    return env;
}

}  // namespace vantrel::sim
