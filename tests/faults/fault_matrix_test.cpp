// Every exchange of a whole update with format, against every fault the simulated logger can
// put there, in virtual time. The checks are invariants of the link and the procedure rather
// than recorded answers: the job ends the way the error rules say, with exactly one final
// notification, posted after the port is closed; the vector table is written only after every
// other line came back right; the format runs only after a complete update; and once the fault
// is over, a repeat on the same logger completes the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "link/eorv.hpp"
#include "support/sim_job.hpp"

namespace vantrel {
namespace {

using namespace testing_support;
using sim::Exchange;
using sim::FaultKind;
using sim::FaultRule;

namespace p = protocol;

constexpr int32_t kImage = 2;  // the image the default simulated logger takes

// ---- the image, as the checks need it ----------------------------------------------------

struct Image {
    std::vector<std::string> dataLines;  // 64-byte type-0 lines except the vector table
    std::vector<int32_t> dataIndex;      // their catalogue indices, in sending order
    std::string vectorLine;
    int32_t vectorIndex = -1;
};

const Image& image() {
    static const Image loaded = [] {
        Image img;
        TBl3FileHeader scratch;
        int32_t last = 0;
        std::string line;
        FlashBuffer record;
        for (int32_t i = 0; i < getLastLine(nullptr, kImage); ++i) {
            accessFirmware(nullptr, kImage, kOpLine, i, line, last, scratch);
            record.FlashLine = line;
            if (!lineToRecord(record) || record.count() != p::kDataLineBytes ||
                record.type() != p::kDataType) {
                continue;
            }
            if (record.address() == p::kVectorTableBlock) {
                img.vectorLine = line;
                img.vectorIndex = i;
            } else {
                img.dataLines.push_back(line);
                img.dataIndex.push_back(i);
            }
        }
        return img;
    }();
    return loaded;
}

bool isVectorLine(const std::string& line) {
    return line.size() == lineLengthFor(p::kDataLineBytes) && line.compare(3, 6, "03DF00") == 0;
}

// ---- a probe between the worker and the simulated port -------------------------------------

// What one job did on its port, and which invariant it broke, if any. Written on the worker
// thread, read by the test once the worker has ended.
class LinkProbe {
  public:
    void opened() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    void closed() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool portOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

    void wrote(const uint8_t* data, size_t n) {
        std::lock_guard lock(mutex_);
        const bool isLine = n > 0 && data[0] == ':';
        lastLine_ = isLine ? std::string(reinterpret_cast<const char*>(data), n) : std::string();
        if (isLine && isVectorLine(lastLine_)) checkBeforeVectorTable();
        if (lastLine_ == finishLine()) finishWritten_ = true;
        if (!isLine && n == p::kFrameSize && data[0] == (p::kCmdFormat | p::kCommandFlag) &&
            !formatStarted_) {
            formatStarted_ = true;
            checkBeforeFormat();
        }
    }
    void read(const uint8_t* data, size_t got, size_t wanted) {
        std::lock_guard lock(mutex_);
        if (lastLine_.empty() || got != wanted) return;
        if (std::equal(data, data + got, lastLine_.begin(), lastLine_.end())) {
            echoed_.insert(lastLine_);
        }
    }
    void violation(const std::string& what) {
        std::lock_guard lock(mutex_);
        violations_.insert(what);
    }
    std::set<std::string> violations() const {
        std::lock_guard lock(mutex_);
        return violations_;
    }

  private:
    static const std::string& finishLine() {
        static const std::string line = [] {
            FlashBuffer record;
            const uint8_t request = p::kReqFinishBL23;
            record.setRecord(1, 0, p::kRequestType, &request);
            recordToLine(record);
            return record.FlashLine;
        }();
        return line;
    }
    bool everyDataLineEchoed() const {
        const auto& lines = image().dataLines;
        return std::all_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return echoed_.count(l) > 0; });
    }
    void checkBeforeVectorTable() {
        if (!everyDataLineEchoed()) {
            violations_.insert("the vector table was written before every other line echoed right");
        }
    }
    void checkBeforeFormat() {
        if (!everyDataLineEchoed() || echoed_.count(image().vectorLine) == 0 || !finishWritten_) {
            violations_.insert("the format ran without a complete update before it");
        }
    }

    mutable std::mutex mutex_;
    bool open_ = false;
    std::string lastLine_;
    std::set<std::string> echoed_;
    bool finishWritten_ = false;
    bool formatStarted_ = false;
    std::set<std::string> violations_;
};

// The simulated port, watched by the probe.
class ProbedPort : public SerialPort {
  public:
    ProbedPort(PortHandle inner, std::shared_ptr<LinkProbe> probe)
        : inner_(std::move(inner)), probe_(std::move(probe)) {
        probe_->opened();
    }
    ~ProbedPort() override { probe_->closed(); }

    PortCall clearError() override { return inner_->clearError(); }
    PortCall purge() override { return inner_->purge(); }
    PortCall write(const uint8_t* data, size_t n) override {
        probe_->wrote(data, n);
        return inner_->write(data, n);
    }
    PortCall read(uint8_t* data, size_t n) override {
        const PortCall call = inner_->read(data, n);
        probe_->read(data, call.moved, n);
        return call;
    }

  private:
    PortHandle inner_;
    std::shared_ptr<LinkProbe> probe_;
};

// Collects the posts of one job and checks that the port is closed before the final one.
class ProbedReceiver : public NotificationReceiver {
  public:
    explicit ProbedReceiver(std::shared_ptr<LinkProbe> probe) : probe_(std::move(probe)) {}
    void post(uint32_t kind, int32_t value) override {
        if (isFinal({kind, value}) && probe_->portOpen()) {
            probe_->violation("the final notification came while the port was open");
        }
        queue_.post(kind, value);
    }
    NotificationQueue& queue() { return queue_; }

  private:
    std::shared_ptr<LinkProbe> probe_;
    NotificationQueue queue_;
};

struct ProbedJob {
    std::vector<Notification> posts;
    std::set<std::string> violations;
    int finals = 0;
};

// One job on `logger`. Jobs on one logger share its clock: the logger keeps time across them.
ProbedJob runProbedJob(const std::shared_ptr<sim::SimulatedLogger>& logger,
                       const std::shared_ptr<VirtualClock>& clock, const JobSettings& settings) {
    auto probe = std::make_shared<LinkProbe>();
    auto receiver = std::make_shared<ProbedReceiver>(probe);
    WorkerEnvironment env = sim::inProcessEnvironment(logger, clock);
    env.openPort = [open = env.openPort, probe](const std::string& name, uint32_t baud,
                                                PortOpenResult* why) -> PortHandle {
        PortHandle port = open(name, baud, why);
        if (!port) return port;
        return std::make_unique<ProbedPort>(std::move(port), probe);
    };
    env.job = std::make_shared<JobContext>(settings);
    TCommThread::Create(&workerOf<TVantrelCommThread>, receiver, TCmd::tCMD0, "sim", env);
    EXPECT_TRUE(TCommThread::waitForWorkers(60000)) << "the worker did not end";

    ProbedJob job;
    Notification n;
    while (receiver->queue().tryPop(n)) {
        job.posts.push_back(n);
        if (isFinal(n)) ++job.finals;
    }
    job.violations = probe->violations();
    return job;
}

// ---- the cells ---------------------------------------------------------------------------

// Where in a whole update a fault strikes: the occurrence of an exchange in a job without faults.
struct Position {
    std::string name;
    Exchange exchange;
    int occurrence;
};

std::vector<Position> positions() {
    const int dataLines = static_cast<int>(image().dataLines.size());
    const int middleBlock = p::kFormatBlocks / 2;
    // clang-format off
    return {
        // name                  exchange                      occurrence
        {"wake_first",           Exchange::wake,               1},
        {"wake_second",          Exchange::wake,               2},
        {"identity_application", Exchange::identity,           1},
        {"start_bootloader",     Exchange::startBootloader,    1},
        {"identity_bootloader",  Exchange::identity,           2},
        {"read_info",            Exchange::readInfo,           1},
        {"read_block",           Exchange::readBlock,          1},
        {"begin",                Exchange::begin,              1},
        {"data_first",           Exchange::data,               1},
        {"data_middle",          Exchange::data,               dataLines / 2},
        {"vector_table",         Exchange::vector,             1},
        {"finish",               Exchange::finish,             1},
        {"identity_restart",     Exchange::identity,           3},
        {"format_begin",         Exchange::formatBegin,        1},
        {"erase_middle",         Exchange::erase,              middleBlock},
        {"poll_middle",          Exchange::poll,               middleBlock},
        {"format_end",           Exchange::formatEnd,          1},
        {"start_application",    Exchange::startApplication,   1},
    };
    // clang-format on
}

// Faults that spoil the one attempt they hit, so that how often they strike matters: 1 to 4
// times heal within the five attempts of an exchange, 5 do not. The others act once.
bool spoilsTheAttempt(FaultKind kind) {
    return kind == FaultKind::silent || kind == FaultKind::shortAnswer ||
           kind == FaultKind::badCheck || kind == FaultKind::exception ||
           kind == FaultKind::garbage || kind == FaultKind::stale;
}

std::vector<int> timesFor(FaultKind kind) {
    if (spoilsTheAttempt(kind)) return {1, 2, 3, 4, kMaxAttempts};
    return {1};
}

struct Cell {
    std::string name;
    FaultRule rule;
};

void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

// Every (position, fault, times) that the simulator accepts: it refuses a fault that cannot
// act at an exchange (an answer fault where no answer is given, and the like).
std::vector<Cell> matrixCells() {
    std::vector<Cell> cells;
    for (const Position& at : positions()) {
        for (FaultKind kind : sim::allFaultKinds()) {
            for (int times : timesFor(kind)) {
                const std::string text =
                    std::string(sim::faultName(kind)) + ":" + sim::exchangeName(at.exchange) + ":" +
                    std::to_string(at.occurrence) + ":" + std::to_string(times);
                try {
                    FaultRule rule = sim::parseFaultRule(text);
                    std::string name =
                        at.name + "_" + sim::faultName(kind) + "_x" + std::to_string(times);
                    std::replace(name.begin(), name.end(), '-', '_');
                    cells.push_back({name, rule});
                } catch (const std::invalid_argument&) {
                }
            }
        }
    }
    return cells;
}

// ---- the error rules ---------------------------------------------------------------------

bool isFrameExchange(Exchange e) {
    return e == Exchange::wake || e == Exchange::identity || e == Exchange::startBootloader ||
           e == Exchange::formatBegin || e == Exchange::erase || e == Exchange::poll ||
           e == Exchange::formatEnd || e == Exchange::startApplication;
}

bool answersEightZeros(Exchange e) {
    return e == Exchange::formatBegin || e == Exchange::erase || e == Exchange::formatEnd;
}

std::string text(const Notification& n) {
    return "kind " + std::to_string(n.kind) + " value " + std::to_string(n.value);
}

Notification done() {
    return {kind::kDone, 0};
}
Notification error(int code) {
    return {kind::kError, code};
}
Notification linkFailure() {
    return {kind::kLinkFailure, 0};
}

// A well-formed answer whose first data byte is changed: what that byte means decides.
Notification afterWrongAnswer(Exchange at) {
    if (at == Exchange::data || at == Exchange::vector) return error(err::kProgramming);
    // Another platform (one without a name) or another update class: no image fits.
    if (at == Exchange::readInfo || at == Exchange::readBlock) return error(err::kNoMatch);
    // Identity: the bootloader ID's high byte, only reported. Format frames: status byte 1,
    // unused, or bit 0 of a poll answer, which does not matter.
    return done();
}

// The final notification of a job in which `f` acts, by the error rules.
Notification expectedFinal(const FaultRule& f) {
    // The port call after the hang-up fails, if the job makes one.
    if (f.kind == FaultKind::hangup) {
        return f.at == Exchange::startApplication ? done() : error(err::kPortIo);
    }
    if (f.kind == FaultKind::stayInApp) return error(err::kNotEligible);
    if (f.kind == FaultKind::stuckErase) return error(err::kFormat);
    if (f.kind == FaultKind::exception && isFrameExchange(f.at))
        return error(err::kLoggerException);
    if (f.kind == FaultKind::wrongEcho) return afterWrongAnswer(f.at);
    // The format steps answer eight zero bytes: with a stale zero byte in front, the eight bytes
    // read are the answer itself.
    if (f.kind == FaultKind::stale && answersEightZeros(f.at)) return done();
    // The attempt counts as failed and is made again, five attempts in all.
    if (f.times < kMaxAttempts) return done();
    if (f.at == Exchange::readInfo || f.at == Exchange::readBlock)
        return error(err::kInvalidAnswer);
    return linkFailure();
}

// The catalogue index of the line whose echo the fault changed.
int32_t faultedLineIndex(const FaultRule& f) {
    if (f.at == Exchange::vector) return image().vectorIndex;
    return image().dataIndex.at(static_cast<size_t>(f.from - 1));
}

// Every occurrence the fault was set for has passed.
bool faultIsOver(const sim::SimulatedLogger& logger, const FaultRule& f) {
    return logger.count(f.at) >= f.from + f.times - 1;
}

// ---- the matrix --------------------------------------------------------------------------

class FaultMatrix : public SettingsReset, public testing::WithParamInterface<Cell> {
  protected:
    void SetUp() override {
        SettingsReset::SetUp();
        settings.formatMemory = true;
    }

    // Invariants every job keeps, whatever happened on the link.
    static void expectSound(const ProbedJob& job, const char* which) {
        SCOPED_TRACE(which);
        EXPECT_EQ(job.finals, 1) << "final notifications";
        ASSERT_FALSE(job.posts.empty());
        EXPECT_TRUE(isFinal(job.posts.back())) << "a post after the final notification";
        for (const auto& v : job.violations) ADD_FAILURE() << v;
    }
};

TEST_P(FaultMatrix, EndsAsTheErrorRulesSayAndARepeatCompletesTheUpdate) {
    const FaultRule& rule = GetParam().rule;
    sim::LoggerConfig config;
    config.faults = {rule};
    auto logger = makeLogger(config);
    auto clock = std::make_shared<VirtualClock>();

    const ProbedJob first = runProbedJob(logger, clock, settings);
    expectSound(first, "the job the fault hits");
    ASSERT_FALSE(HasFatalFailure());
    const Notification expected = expectedFinal(rule);
    EXPECT_EQ(first.posts.back(), expected)
        << "ended with " << text(first.posts.back()) << ", the rules say " << text(expected);

    const auto history = logger->history();
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const sim::ExchangeEvent& e) {
        return e.fault == rule.kind;
    })) << "the fault never acted";

    if (expected == error(err::kProgramming)) {
        ASSERT_GE(first.posts.size(), 2u);
        EXPECT_EQ(first.posts[first.posts.size() - 2],
                  (Notification{kind::kProgrammingError, faultedLineIndex(rule)}));
    }

    if (expected != done()) {
        // A hang-up is for good: the simulated link does not come back.
        if (rule.kind == FaultKind::hangup) return;
        // A fault that ends a job at once may strike again in the next; once it is over, the
        // next job completes the update.
        for (int job = 2; !faultIsOver(*logger, rule); ++job) {
            ASSERT_LE(job, 1 + rule.times) << "the fault does not wear off";
            expectSound(runProbedJob(logger, clock, settings), "a repeat while the fault lasts");
        }
        const ProbedJob repeat = runProbedJob(logger, clock, settings);
        expectSound(repeat, "the repeat after the fault");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(repeat.posts.back(), done())
            << "the repeat ended with " << text(repeat.posts.back());
    }
    EXPECT_TRUE(memoryEqualsImage(*logger, kImage));
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(matrixCells()),
                         [](const testing::TestParamInfo<Cell>& info) { return info.param.name; });

// The matrix holds every fault kind at every exchange where the simulator lets it act.
TEST(FaultMatrixCoverage, EveryCombinationTheSimulatorAcceptsIsACell) {
    const auto cells = matrixCells();
    std::set<std::pair<FaultKind, Exchange>> covered;
    for (const Cell& c : cells) covered.insert({c.rule.kind, c.rule.at});
    int accepted = 0;
    for (FaultKind kind : sim::allFaultKinds()) {
        for (Exchange at : sim::allExchanges()) {
            try {
                sim::parseFaultRule(std::string(sim::faultName(kind)) + ":" +
                                    sim::exchangeName(at));
            } catch (const std::invalid_argument&) {
                continue;
            }
            ++accepted;
            EXPECT_EQ(covered.count({kind, at}), 1u)
                << sim::faultName(kind) << " at " << sim::exchangeName(at) << " is no cell";
        }
    }
    std::cout << "fault matrix: " << cells.size() << " cells (" << accepted
              << " fault/exchange combinations, " << positions().size() << " positions)\n";
}

}  // namespace
}  // namespace vantrel
