// A job on a network port against what a plant network does to it, in virtual time: the
// simulated logger behind a pretend serial server whose connection is lost at a given moment of
// the update (an outage with both sides open, a reset, a server restart, another client that
// takes the port). The job reconnects within its patience and completes the update; past the
// patience it ends with the note on where the logger was left; and a second run completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "link/eorv.hpp"
#include "link/network_port.hpp"
#include "support/sim_job.hpp"
#include "ui/job_controller.hpp"
#include "ui/texts.hpp"

namespace vantrel {
namespace {

using namespace testing_support;
using sim::Exchange;

constexpr const char* kPort = "rfc2217://plant-server:2217";

enum class NetFault { outage, reset, restart, kick };

// What the pretend server and the network between do; shared by every connection of a run.
class PlantNetwork {
  public:
    PlantNetwork(NetFault fault, int64_t lastsMs) : fault_(fault), lastsMs_(lastsMs) {}

    NetFault fault() const { return fault_; }
    // The connection `id` saw the logger's link go at `nowMs`: from now on it is the broken one.
    void broke(int id, int64_t nowMs) {
        std::lock_guard lock(mutex_);
        if (broken_ < 0) {
            broken_ = id;
            brokeAtMs_ = nowMs;
        }
    }
    bool isBroken(int id) const {
        std::lock_guard lock(mutex_);
        return id == broken_;
    }
    // Until when new connections fail; none when they pass.
    bool down(int64_t nowMs) const {
        std::lock_guard lock(mutex_);
        return broken_ >= 0 && nowMs < brokeAtMs_ + lastsMs_;
    }
    int newConnection() {
        std::lock_guard lock(mutex_);
        return ++connections_;
    }

  private:
    const NetFault fault_;
    const int64_t lastsMs_;
    mutable std::mutex mutex_;
    int broken_ = -1;
    int64_t brokeAtMs_ = 0;
    int connections_ = 0;
};

// One connection through the network to the logger. The simulated logger's hang-up marks the
// moment the network fault happens; the logger itself stays as it was.
class PlantConnection : public SerialPort {
  public:
    PlantConnection(std::shared_ptr<sim::SimulatedLogger> logger,
                    std::shared_ptr<VirtualClock> clock, std::shared_ptr<PlantNetwork> network)
        : logger_(logger),
          clock_(clock),
          network_(std::move(network)),
          inner_(logger, clock),
          id_(network_->newConnection()) {}

    PortCall clearError() override { return passes() ? inner_.clearError() : silent("recv"); }
    PortCall purge() override { return passes() ? inner_.purge() : silent("recv"); }
    PortCall write(const uint8_t* data, size_t n) override {
        if (passes()) return inner_.write(data, n);
        PortCall call = silent("send");
        call.moved = n;  // into the void
        return call;
    }
    PortCall read(uint8_t* data, size_t n) override {
        if (passes()) return inner_.read(data, n);
        if (!outage()) return PortCall::failed("recv", 0);
        clock_->advance(readTimeoutMs(n));
        return PortCall::done();
    }
    bool hungUp() const override { return !network_->isBroken(id_) ? false : !outage(); }
    std::string failureDetail() const override {
        switch (network_->fault()) {
            case NetFault::reset:
                return "the connection was reset";
            case NetFault::kick:
                return "the server closed the connection: kicked off, new user is coming";
            default:
                return "the server closed the connection";
        }
    }
    int roundTripMs() const override { return 20; }

  private:
    bool outage() const { return network_->fault() == NetFault::outage; }
    // Whether this connection still carries the logger's bytes.
    bool passes() {
        if (logger_->hungUp()) {
            logger_->reconnect();
            network_->broke(id_, clock_->nowMs());
        }
        return !network_->isBroken(id_);
    }
    // A broken connection: silent in an outage, else every call fails.
    PortCall silent(const char* call) const {
        return outage() ? PortCall::done() : PortCall::failed(call, 0);
    }

    std::shared_ptr<sim::SimulatedLogger> logger_;
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<PlantNetwork> network_;
    sim::SimulatedPort inner_;
    int id_;
};

// A new connection while the network or the server is down fails as the real one would.
PortHandle openThrough(const std::shared_ptr<PlantNetwork>& network,
                       const std::shared_ptr<sim::SimulatedLogger>& logger,
                       const std::shared_ptr<VirtualClock>& clock, PortOpenResult* why) {
    if (!network->down(clock->nowMs())) {
        return std::make_unique<PlantConnection>(logger, clock, network);
    }
    PortOpenResult failed{PortOpenFailure::network};
    switch (network->fault()) {
        case NetFault::outage:  // accepted, then nothing comes back
            clock->advance(kNetworkConnectTimeoutMs);
            failed.detail = "the server plant-server:2217 did not acknowledge the COM-PORT-OPTION";
            failed.hint = "a raw TCP port? then use socket://";  // wrong for a reconnect
            break;
        case NetFault::restart:
            failed.detail = "the server plant-server:2217 refused the connection";
            failed.serverBusy = true;
            break;
        case NetFault::kick:
            failed.detail =
                "the server plant-server:2217 closed the connection: Port already in use";
            failed.serverBusy = true;
            break;
        case NetFault::reset:
            break;
    }
    if (why) *why = failed;
    return nullptr;
}

// The job logic's view, with its timers run in the virtual time of the jobs.
class PlantView : public JobView {
  public:
    explicit PlantView(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}
    void addReportLine(const std::string& line) override { report.push_back(line.substr(12)); }
    void clearReport() override { report.clear(); }
    void setStatus(const std::string&) override {}
    void showInfo(const std::string& text) override { messages.push_back(text); }
    void ask(const std::string&, std::function<void(bool)> reply) override { reply(true); }
    void setProgress(int) override {}
    void setTitle(const std::string&) override {}
    void beep() override {}
    void setJobState(bool) override {}
    void startTimer(int ms, std::function<void()> fire) override {
        timers.push_back({ms, std::move(fire)});
    }
    std::string portText() const override { return kPort; }
    void jobFinished(int code) override { finished.push_back(code); }

    // Fires the next timer after its time; false when none is waiting.
    bool fireTimer() {
        if (timers.empty()) return false;
        auto [ms, fire] = std::move(timers.front());
        timers.pop_front();
        clock_->advance(ms);
        fire();
        return true;
    }
    bool reported(const std::string& part) const {
        return std::any_of(report.begin(), report.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    std::vector<std::string> report, messages;
    std::vector<int> finished;
    std::deque<std::pair<int, std::function<void()>>> timers;

  private:
    std::shared_ptr<VirtualClock> clock_;
};

struct Moment {
    const char* name;
    Exchange at;
    int occurrence;
};

struct Fault {
    const char* name;
    NetFault kind;
    int64_t lastsMs;  // how long new connections fail
};

struct Cell {
    Fault fault;
    Moment moment;
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.fault.name << "_at_" << c.moment.name;
}

// The data lines of image 2 besides the vector table.
int dataLinesOfImage2() {
    int count = 0;
    FlashBuffer record;
    for (int32_t i = 0; i < getLastLine(nullptr, 2); ++i) {
        getLine(nullptr, 2, i, record.FlashLine);
        if (lineToRecord(record) && record.count() == protocol::kDataLineBytes &&
            record.address() != protocol::kVectorTableBlock) {
            ++count;
        }
    }
    return count;
}

std::vector<Moment> moments() {
    const int data = dataLinesOfImage2();
    return {
        {"Identity", Exchange::identity, 1},    {"BootloaderEntry", Exchange::startBootloader, 1},
        {"FirstDataLine", Exchange::data, 1},   {"MiddleDataLine", Exchange::data, data / 2},
        {"LastDataLine", Exchange::data, data}, {"VectorTable", Exchange::vector, 1},
        {"Finish", Exchange::finish, 1}};
}

std::vector<Cell> cells() {
    const Fault faults[] = {{"Outage20s", NetFault::outage, 20'000},
                            {"Outage40s", NetFault::outage, 40'000},
                            {"Reset", NetFault::reset, 0},
                            {"ServerBackAfter3s", NetFault::restart, 3'000},
                            {"ServerBackAfter70s", NetFault::restart, 70'000},
                            {"Kick", NetFault::kick, 10'000}};
    std::vector<Cell> all;
    for (const Fault& fault : faults) {
        for (const Moment& moment : moments()) all.push_back({fault, moment});
    }
    return all;
}

class PlantRun : public SettingsReset {
  protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    PlantView view{clock};
    std::shared_ptr<sim::SimulatedLogger> logger;
    std::shared_ptr<PlantNetwork> network;
    JobController controller{view, [this] {
                                 WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
                                 env.openPort = [network = network, logger = logger, clock = clock](
                                                    const std::string&, uint32_t,
                                                    PortOpenResult* why) {
                                     return openThrough(network, logger, clock, why);
                                 };
                                 return env;
                             }};

    void SetUp() override { SettingsReset::SetUp(); }

    // The network breaks once, at `moment`.
    void breakAt(const Fault& fault, const Moment& moment) {
        sim::LoggerConfig config;
        config.faults = {sim::FaultRule{sim::FaultKind::hangup, moment.at, moment.occurrence}};
        logger = logger ? logger : makeLogger(config);
        network = std::make_shared<PlantNetwork>(fault.kind, fault.lastsMs);
    }

    void runUpdate() {
        view.messages.clear();
        view.finished.clear();
        ASSERT_TRUE(controller.updateClicked());
        Notification n;
        while (view.finished.empty()) {
            if (view.fireTimer()) continue;
            ASSERT_TRUE(controller.notifications()->waitPop(n, 30000)) << "no notification";
            controller.handleNotification(n);
        }
        ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    }
};

class NetworkFaultMatrix : public PlantRun, public testing::WithParamInterface<Cell> {};

TEST_P(NetworkFaultMatrix, TheJobReconnectsAndCompletesAndASecondRunCompletes) {
    const Cell& cell = GetParam();
    breakAt(cell.fault, cell.moment);
    runUpdate();
    EXPECT_EQ(view.finished, std::vector<int>{0}) << testing::PrintToString(view.messages);
    EXPECT_TRUE(view.reported("connection lost: reconnecting (0 s of 120)"))
        << testing::PrintToString(view.report);
    if (cell.fault.kind == NetFault::kick) {
        EXPECT_TRUE(view.reported("disconnected: the server closed the connection: kicked off"));
    }
    EXPECT_FALSE(view.reported("raw TCP port")) << "the server answered RFC 2217 before";
    if (cell.fault.lastsMs >= 40'000) {
        EXPECT_TRUE(view.reported("connection lost: reconnecting (4")) << "the later tries counted";
    }
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));

    network = std::make_shared<PlantNetwork>(NetFault::reset, 0);
    runUpdate();
    EXPECT_EQ(view.finished, std::vector<int>{0}) << testing::PrintToString(view.messages);
    EXPECT_FALSE(view.reported("reconnecting"));
    EXPECT_TRUE(memoryEqualsImage(*logger, 2));
}

INSTANTIATE_TEST_SUITE_P(Cells, NetworkFaultMatrix, testing::ValuesIn(cells()),
                         [](const testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.fault.name) + "At" +
                                    info.param.moment.name;
                         });

// Past its patience a job ends with the open's failure and where the logger was left; the pauses
// between the tries grew.
TEST_F(PlantRun, AServerThatStaysAwayEndsTheJobAfterThePatience) {
    breakAt({"ServerAway", NetFault::restart, 600'000}, moments()[3]);
    controller.setNetworkPatience(30);
    runUpdate();
    EXPECT_EQ(view.finished, std::vector<int>{err::kPortNotReady});
    EXPECT_TRUE(view.reported("no working connection within 30 s (--network-patience)"));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(text::kLeftInBootloaderIncomplete), std::string::npos)
        << view.messages[0];
    const auto tries = std::count_if(view.report.begin(), view.report.end(), [](const auto& l) {
        return l.find("connection lost: reconnecting") != std::string::npos;
    });
    EXPECT_EQ(tries, 5) << "after 0, 1.5, 4.5, 10.5 and 22.5 s"
                        << testing::PrintToString(view.report);
}

// Cancel while the server is away ends the reconnect at its next try, with the cancel's text.
TEST_F(PlantRun, ACancelDuringTheReconnectEndsItAtTheNextTry) {
    breakAt({"ServerAway", NetFault::restart, 600'000}, moments()[3]);
    ASSERT_TRUE(controller.updateClicked());
    Notification n;
    while (view.finished.empty()) {
        if (view.reported("reconnecting (1 s of 120)")) controller.cancelClicked();
        if (view.fireTimer()) continue;
        ASSERT_TRUE(controller.notifications()->waitPop(n, 30000));
        controller.handleNotification(n);
    }
    ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    EXPECT_EQ(view.finished, std::vector<int>{err::kCancelled});
    EXPECT_FALSE(view.reported("reconnecting (4 s")) << "no further try";
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind("Process cancelled!", 0), 0u) << view.messages[0];
}

// A definite answer of the wrong kind during the reconnect ends the job at once.
TEST_F(PlantRun, ANameThatNoLongerResolvesEndsTheReconnectAtOnce) {
    breakAt({"Reset", NetFault::reset, 0}, moments()[3]);
    bool first = true;
    JobController resolving{view, [&] {
                                WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
                                env.openPort = [&](const std::string&, uint32_t,
                                                   PortOpenResult* why) -> PortHandle {
                                    if (std::exchange(first, false)) {
                                        return openThrough(network, logger, clock, why);
                                    }
                                    *why = {PortOpenFailure::network};
                                    why->detail = "the host name \"plant-server\" does not resolve";
                                    why->definite = true;
                                    return nullptr;
                                };
                                return env;
                            }};
    ASSERT_TRUE(resolving.updateClicked());
    Notification n;
    while (view.finished.empty()) {
        if (view.fireTimer()) continue;
        ASSERT_TRUE(resolving.notifications()->waitPop(n, 30000));
        resolving.handleNotification(n);
    }
    ASSERT_TRUE(TCommThread::waitForWorkers(30000));
    EXPECT_EQ(view.finished, std::vector<int>{err::kPortNotReady});
    EXPECT_TRUE(view.reported("connection lost: reconnecting (0 s of 120)"));
    EXPECT_FALSE(view.reported("reconnecting (1 s")) << "no second try";
}

}  // namespace
}  // namespace vantrel
