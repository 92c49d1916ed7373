#pragma once
// A simulated Vantrel logger: the far end of the serial link, as its application and as
// its bootloader, with faults that can be injected at any exchange. It only sees bytes and
// the time at which they arrived, so it serves an in-process port in virtual time as well as
// a pseudo-terminal in real time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "link/hex_record.hpp"
#include "sim/link_peer.hpp"

namespace vantrel::sim {

// Every request the logger understands.
enum class Exchange {
    wake,
    identity,
    startBootloader,
    readInfo,
    readBlock,
    begin,
    data,
    vector,  // the data line of the vector table (address field 0x03DF)
    finish,
    formatBegin,
    erase,
    poll,
    formatEnd,
    startApplication
};

enum class FaultKind {
    silent,       // no answer
    shortAnswer,  // only the first half of the answer
    badCheck,     // wrong CRC (frames) or checksum (lines)
    exception,    // frames: status bit 0x20 with a correct CRC; lines: like badCheck
    wrongEcho,    // the first data byte of the answer changed, check recomputed
    garbage,      // the answer replaced by as many junk bytes
    stale,        // one extra byte before the answer
    stayInApp,    // start bootloader ignored
    stuckErase,   // that erase never completes
    hangup        // the link hangs up: nothing goes through any more
};

// A fault at the from-th .. (from+times-1)-th occurrence of an exchange; times 0 = forever.
struct FaultRule {
    FaultKind kind;
    Exchange at;
    int from = 1;
    int times = 1;
};

// Names as the command line spells them.
const char* exchangeName(Exchange e);
const char* faultName(FaultKind k);
const char* faultDescription(FaultKind k);  // one line for --help
const std::vector<Exchange>& allExchanges();
const std::vector<FaultKind>& allFaultKinds();

// Parses "KIND:EXCHANGE[:FROM[:TIMES]]", e.g. "silent:identity:2:3".
// Throws std::invalid_argument on unknown names, bad numbers, or a fault that cannot act at
// that exchange (an answer fault where no answer is given, stay-in-app other than at
// start-bootloader, stuck-erase other than at erase).
FaultRule parseFaultRule(const std::string& text);

// "1.16" -> 0x0110: major in the high byte, minor in the low byte (both 0..255, decimal).
// Throws std::invalid_argument.
uint16_t parseVersion(const std::string& text);

struct LoggerConfig {
    uint16_t appClass = 26151;
    uint16_t appVersion = 0x0110;  // "1.16": major high byte, minor low byte
    uint16_t bootloaderClass = 0xC802;
    uint16_t blVersion = 0x0000;
    uint16_t blid = 0xC802;
    uint16_t platform = 23;
    uint16_t print = 49;
    uint16_t info = 0;
    uint16_t updateClass = 26151;  // stored low byte first at the start of region 0's block
    std::optional<uint16_t> classAfterUpdate;  // default: appClass
    // The version the application answers after an update; by default that of the built-in
    // image the logger's memory then holds, else the version it had.
    std::optional<uint16_t> versionAfterUpdate;
    bool startInBootloader = false;
    int erasePolls = 1;    // the erase is done at this poll
    int restartMs = 1000;  // after finish, the application answers after this time
    std::vector<FaultRule> faults;
    double randomFaultPercent = 0;  // random faults that a retry heals (silent, bad-check,
    uint32_t seed = 1;              // garbage, stale, wrong-echo) on this share of exchanges
};

struct ExchangeEvent {
    Exchange exchange;
    int occurrence;  // 1 for the first request of this exchange
    std::optional<FaultKind> fault;
    std::vector<uint8_t> request;
    int64_t timeMs;
};

// What the logger did with one message, for a trace: the event of an accepted request, or
// none for a message it ignored; `text` describes it in one line.
struct LoggerNote {
    std::optional<ExchangeEvent> event;
    std::string text;
};

class SimulatedLogger : public LinkPeer {  // thread-safe (one internal mutex)
  public:
    explicit SimulatedLogger(LoggerConfig config);

    // Bytes from the program, arrived at nowMs.
    void receive(const uint8_t* data, size_t n, int64_t nowMs) override;
    // Answer bytes ready by nowMs, at most max of them; returns how many were copied.
    size_t takeOutput(uint8_t* out, size_t max, int64_t nowMs) override;

    bool hungUp() const override;
    // The link works again after a hang-up (the cable plugged back in); the logger keeps its
    // state: its mode, its memory, a restart under way.
    void reconnect();
    bool inBootloader() const;
    // Written blocks by address field.
    std::map<uint16_t, std::array<uint8_t, 64>> memory() const;
    // One 64-byte type-0 record line per written block, ascending, then ":00000001FF".
    std::vector<std::string> memoryLines() const;
    std::vector<ExchangeEvent> history() const;
    int count(Exchange e) const;
    // Messages ignored: bad CRC or checksum, wrong guard, unknown command, incomplete.
    int rejected() const;

    // Called for every message, after the logger has handled it and outside its lock (the
    // observer may call back into the logger). Set it before bytes arrive.
    void setObserver(std::function<void(const LoggerNote&)> observer);

  private:
    enum class Mode { application, bootloader, restarting };
    struct Answer {
        std::vector<uint8_t> bytes;
        bool isLine = false;
    };
    struct Output {
        int64_t readyMs;
        uint8_t byte;
    };

    // One accepted request, as an action sees it.
    struct Request {
        const std::vector<uint8_t>& message;  // frame bytes or line characters
        const FlashBuffer& record;            // the decoded line (empty for frames)
        int64_t nowMs;
        std::optional<FaultKind> fault;
    };
    using Reply = std::optional<Answer>;  // none: the logger stays silent
    using Action = Reply (SimulatedLogger::*)(const Request&);

    void parseLocked(int64_t nowMs, std::vector<LoggerNote>& notes);
    void dispatchFrame(const std::vector<uint8_t>& frame, int64_t nowMs,
                       std::vector<LoggerNote>& notes);
    void dispatchLine(const std::vector<uint8_t>& line, int64_t nowMs,
                      std::vector<LoggerNote>& notes);
    void reject(const std::vector<uint8_t>& message, const std::string& why,
                std::vector<LoggerNote>& notes);
    // Counts the request, picks its fault, carries it out and queues the (damaged) answer.
    void handle(Exchange e, const std::vector<uint8_t>& message, const FlashBuffer& record,
                int64_t nowMs, std::vector<LoggerNote>& notes);
    static Action actionFor(Exchange e);
    std::optional<FaultKind> faultFor(Exchange e, int occurrence, bool answers);
    void queue(std::vector<uint8_t> bytes, int64_t readyMs);
    void updateMode(int64_t nowMs);
    void restartInto(Mode after, int64_t nowMs);

    // What the logger does on each request, and its healthy answer.
    Reply onNoAnswer(const Request&);
    Reply onIdentity(const Request&);
    Reply onStartBootloader(const Request& request);
    Reply onStartApplication(const Request& request);
    Reply onReadInfo(const Request&);
    Reply onReadBlock(const Request& request);
    Reply onBegin(const Request&);
    Reply onDataLine(const Request& request);
    Reply onFinish(const Request& request);
    Reply onFormatStep(const Request&);
    Reply onErase(const Request& request);
    Reply onPoll(const Request&);

    Reply statusAnswer(uint8_t byte1, uint8_t status = 0) const;
    Reply recordAnswer(const uint8_t* data, size_t n) const;
    std::array<uint8_t, 64> blockContent(uint16_t block) const;
    int bootloaderGeneration() const;
    uint16_t versionWritten() const;

    mutable std::mutex mutex_;
    LoggerConfig config_;
    Mode mode_;
    Mode afterRestart_ = Mode::application;
    int64_t restartDoneMs_ = 0;
    uint16_t runningAppClass_;
    uint16_t runningAppVersion_;
    // A begin request erased the application; only a finish makes one that can start.
    bool applicationErased_ = false;
    bool hungUp_ = false;

    std::vector<uint8_t> partial_;  // the message being received
    int64_t lastByteMs_ = 0;
    std::deque<Output> output_;

    bool eraseRunning_ = false;
    bool eraseStuck_ = false;
    int pollsSinceErase_ = 0;

    uint16_t infoBlock_;  // block number of the information block
    std::map<uint16_t, std::array<uint8_t, 64>> memory_;
    std::vector<ExchangeEvent> history_;
    std::map<Exchange, int> counts_;
    int rejected_ = 0;
    std::mt19937 random_;
    std::function<void(const LoggerNote&)> observer_;
};

}  // namespace vantrel::sim
