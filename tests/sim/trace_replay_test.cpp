// The wire trace as a port writes it and as the replay reads it back.
#include "sim/trace_replay.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/port_trace.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::sim {
namespace {

// Answers the first read with three of the bytes asked for, then hangs up.
class ScriptedPort : public SerialPort {
  public:
    PortCall clearError() override { return PortCall::done(); }
    PortCall purge() override { return PortCall::done(); }
    PortCall write(const uint8_t*, size_t n) override { return PortCall::done(n); }
    PortCall read(uint8_t* data, size_t n) override {
        // The counter rises on each read, so the first call sees 0 and goes on to answer, while
        // later calls fail.
        if (reads_++ > 0) return PortCall::failed("read", EIO);
        const uint8_t answer[] = {0x01, 0x02, 0x03};
        // Limits the copy to the caller's buffer: a request for 8 bytes gets 3, a request for 2
        // would get 2.
        const size_t got = std::min(n, sizeof answer);
        std::memcpy(data, answer, got);
        return PortCall::done(got);
    }
    // Uses the same counter as read(), so the hang-up and its error code appear together with the
    // first failed read and not before.
    bool hungUp() const override { return reads_ > 1; }
    int lastError() const override { return reads_ > 1 ? EIO : 0; }
    // These values come out as DTR=1 RTS=0 in the trace's open line.
    ModemLines modemLines() const override { return {true, true, false}; }

  private:
    int reads_ = 0;
};

TEST(WireTrace, RecordsEveryPortEventAndReplaysTheLoggersSide) {
    const test::TempDir temp;
    const auto path = temp / "trace.txt";
    {
        // The trace, the opener and the port live in this inner block. Leaving it destroys the
        // port first and the trace last, so the close event is in the file before the file is read
        // below.
        auto trace = std::make_shared<PortTrace>(path.string());
        ASSERT_TRUE(trace->ok());
        const PortOpener open = tracedOpener(
            trace, [](const std::string& name, uint32_t, PortOpenResult* why) -> PortHandle {
                // Refuses a single name, so one opener gives both a failed and a successful open
                // to record.
                if (name != "missing") return std::make_unique<ScriptedPort>();
                *why = {PortOpenFailure::notFound, 0, std::nullopt};
                return nullptr;
            });
        PortOpenResult why;
        EXPECT_EQ(open("missing", kLinkBaud, &why), nullptr);
        EXPECT_EQ(why.failure, PortOpenFailure::notFound) << "the reason passes through";
        PortHandle port = open("ttyUSB0", kLinkBaud, &why);
        ASSERT_NE(port, nullptr);
        const uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0xAA};
        uint8_t answer[8];
        EXPECT_TRUE(port->purge());
        EXPECT_TRUE(port->write(frame, sizeof frame));
        // Three bytes of eight is still a successful call; the trace marks it as a timeout.
        EXPECT_TRUE(port->read(answer, sizeof answer));
        EXPECT_TRUE(port->write(frame, sizeof frame));
        EXPECT_FALSE(port->read(answer, sizeof answer));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();

    // Each line: milliseconds, then the event.
    std::istringstream lines(text.str());
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        // Header lines start with # and carry no event.
        if (line.rfind("#", 0) == 0) continue;
        // Cuts off the time, which differs from run to run: "12 purge ok" becomes "purge ok". In a
        // line without a space, npos + 1 wraps to 0 and the whole line is kept.
        events.push_back(line.substr(line.find(' ') + 1));
    }
    const std::vector<std::string> expected = {
        "open missing failed: not found",
        "open ttyUSB0 9600 8N1 DTR=1 RTS=0",
        "purge ok",
        "write 8 -> 8 ok: 81 00 00 00 00 00 00 AA",
        "read 8 -> 3 timeout: 01 02 03",
        "write 8 -> 8 ok: 81 00 00 00 00 00 00 AA",
        "read 8 -> 0 failed hang-up (Input/output error)",
        "close",
    };
    EXPECT_EQ(events, expected);

    // The first stream has been read to its end, so the replay gets a new one over the same text.
    std::istringstream trace(text.str());
    const auto steps = replayStepsOf(trace);
    // Seven events after the failed open give two steps, one for each write with the read that
    // follows it. Open, purge and close add none.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].written, std::vector<uint8_t>({0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(steps[0].answer, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_FALSE(steps[0].hangUp);
    EXPECT_TRUE(steps[1].answer.empty());
    EXPECT_TRUE(steps[1].hangUp);
}

TEST(TraceReplay, AnswersWhatTheProgramWroteAndStopsWhereItLeavesTheTrace) {
    // Each step holds the bytes expected from the program, the answer to them, and whether the
    // line hangs up.
    TraceReplay replay({{{0x81, 0xAA}, {0x01, 0x02}, false}, {{0x82}, {}, true}});
    uint8_t out[8];
    const uint8_t first[] = {0x81, 0xAA};
    replay.receive(first, 1, 0);
    EXPECT_EQ(replay.takeOutput(out, sizeof out, 0), 0u) << "half a request is no request";
    replay.receive(first + 1, 1, 0);
    ASSERT_EQ(replay.takeOutput(out, sizeof out, 0), 2u);
    EXPECT_EQ(out[1], 0x02);
    const uint8_t wrong[] = {0x83};
    replay.receive(wrong, 1, 0);
    // The second step waits for 0x82, so 0x83 leaves the trace: the count of played steps stays at
    // 1, the message names step 2 counting from one, and that step's hang-up does not happen.
    EXPECT_EQ(replay.played(), 1u);
    EXPECT_NE(replay.divergence().find("step 2"), std::string::npos) << replay.divergence();
    EXPECT_FALSE(replay.hungUp());

    // A separate replay is used because the first has already left its trace. Here the right byte
    // arrives, and the step hangs up without an answer.
    TraceReplay again({{{0x82}, {}, true}});
    const uint8_t last[] = {0x82};
    again.receive(last, 1, 0);
    EXPECT_TRUE(again.hungUp());

    // A trace that holds an open but no exchange gives nothing to replay and is rejected.
    std::istringstream empty("# vantrel wire trace\n0 open x 9600 8N1 no modem lines\n");
    EXPECT_THROW(replayStepsOf(empty), std::invalid_argument);
}

}  // namespace
}  // namespace vantrel::sim
