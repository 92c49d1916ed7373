/*
 * Plays the logger's end of the link as a state machine with three modes: application, bootloader
 * and restarting. Bytes handed to receive collect in partial_, parseLocked cuts them into binary
 * frames and text lines, and the two dispatch methods check these and turn them into an Exchange.
 * handle then counts the exchange, picks a fault, runs the action from actionFor and queues the
 * possibly damaged answer, which takeOutput hands out. Time comes in through the nowMs arguments
 * of receive and takeOutput, and a restart ends only when one of them is called. The public
 * methods lock mutex_; the private ones expect it to be held already.
 */
#include "sim/simulated_logger.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "firmware/catalogue.hpp"
#include "link/device_protocol.hpp"
#include "link/hex_record.hpp"
#include "link/port_trace.hpp"
#include "link/wire.hpp"
#include "sim/information_block.hpp"

namespace vantrel::sim {

namespace p = vantrel::protocol;

namespace {

constexpr int64_t kResyncGapMs = 100;  // a partial message older than this is dropped
constexpr uint8_t kStaleByte = 0x00;   // left over from an earlier exchange
constexpr uint8_t kGarbageFrameByte = 0x5A;
constexpr uint8_t kGarbageLineChar = '?';  // no hex digit
constexpr size_t kBlockBytes = p::kDataLineBytes;
constexpr uint8_t kErasedByte = 0xFF;
constexpr int kFormatBlocks = p::kFormatBlocks;

// exchange            name                 the logger answers it
struct ExchangeRow {
    Exchange exchange;
    const char* name;
    // False keeps random faults away from the exchange and makes parseFaultRule refuse a fault
    // that damages an answer there.
    bool answers;
};
constexpr ExchangeRow kExchanges[] = {
    {Exchange::wake, "wake", false},
    {Exchange::identity, "identity", true},
    {Exchange::startBootloader, "start-bootloader", false},
    {Exchange::readInfo, "read-info", true},
    {Exchange::readBlock, "read-block", true},
    {Exchange::begin, "begin", true},
    {Exchange::data, "data", true},
    {Exchange::vector, "vector", true},
    {Exchange::finish, "finish", false},
    {Exchange::formatBegin, "format-begin", true},
    {Exchange::erase, "erase", true},
    {Exchange::poll, "poll", true},
    {Exchange::formatEnd, "format-end", true},
    {Exchange::startApplication, "start-application", false},
};

// fault, name, damages an answer, a retry heals it (random faults), what it does
struct FaultRow {
    FaultKind kind;
    const char* name;
    // True for the kinds that damaged() carries out; the others act in handle or in a single
    // action.
    bool answerFault;
    // faultFor draws its random faults from the rows where this is true, so a kind that a plain
    // retry does not get past must have false here.
    bool healing;
    const char* description;
};
constexpr FaultRow kFaults[] = {
    {FaultKind::silent, "silent", true, true, "no answer"},
    {FaultKind::shortAnswer, "short", true, false, "only the first half of the answer"},
    {FaultKind::badCheck, "bad-check", true, true, "wrong CRC (frames) or checksum (lines)"},
    {FaultKind::exception, "exception", true, false,
     "status bit 0x20 with a correct CRC (frames); like bad-check on lines"},
    {FaultKind::wrongEcho, "wrong-echo", true, true,
     "first data byte of the answer changed, check still valid"},
    {FaultKind::garbage, "garbage", true, true,
     "answer replaced by as many junk bytes (bad CRC, non-hex text)"},
    {FaultKind::stale, "stale", true, true, "one extra byte before the answer"},
    {FaultKind::stayInApp, "stay-in-app", false, false, "start-bootloader ignored"},
    {FaultKind::stuckErase, "stuck-erase", false, false, "that erase never completes"},
    {FaultKind::hangup, "hangup", false, false, "the link hangs up for good"},
};

// The result of the search is dereferenced unchecked, so a new Exchange needs its row in
// kExchanges before it is used. The same holds for a new FaultKind and kFaults.
const ExchangeRow& rowOf(Exchange e) {
    return *std::find_if(std::begin(kExchanges), std::end(kExchanges),
                         [e](const ExchangeRow& r) { return r.exchange == e; });
}

const FaultRow& rowOf(FaultKind k) {
    return *std::find_if(std::begin(kFaults), std::end(kFaults),
                         [k](const FaultRow& r) { return r.kind == k; });
}

// Frames the logger understands. An operand of kAny may hold anything; every other operand
// must be exactly as listed, or the frame is ignored (guards included).
constexpr int kAny = -1;
struct FrameShape {
    Exchange exchange;
    uint8_t byte0;
    // Compared with bytes 1 to 6 of the frame. The elements are int, not uint8_t, so that kAny
    // (-1) differs from every value a byte can have.
    std::array<int, 6> operands;
    bool inApplication;
    bool inBootloader;
};
// Sets the flag by which parseLocked recognises the start of a frame. The wake frame goes without
// it and is recognised by its first byte 0x00.
constexpr uint8_t cmdByte(uint8_t cmd) {
    return static_cast<uint8_t>(cmd | p::kCommandFlag);
}
// exchange, byte 0, operands b1..b6, accepted by the application, by the bootloader
constexpr FrameShape kFrames[] = {
    {Exchange::wake, 0x00, {0, 0, 0, 0, 0, 0}, true, true},
    {Exchange::identity, cmdByte(p::kCmdReadIdentity), {0, 0, 0, 0, 0, 0}, true, true},
    {Exchange::startBootloader,
     cmdByte(p::kCmdStartBootloader),
     {p::kStartBootloaderArg, 0, p::kStartGuard[0], p::kStartGuard[1], 0, 0},
     true,
     true},
    {Exchange::startApplication,
     cmdByte(p::kCmdStartApplication),
     {p::kStartApplicationArg, 0, p::kStartGuard[0], p::kStartGuard[1], 0, 0},
     true,
     true},
    // The measurement memory belongs to the application: the bootloader does not format.
    {Exchange::formatBegin, cmdByte(p::kCmdFormat), {p::kFormatBegin, 0, 0, 0, 0, 0}, true, false},
    {Exchange::formatEnd, cmdByte(p::kCmdFormat), {p::kFormatEnd, 0, 0, 0, 0, 0}, true, false},
    {Exchange::poll, cmdByte(p::kCmdFormat), {p::kFormatPoll, 0, 0, 0, 0, 0}, true, false},
    {Exchange::erase,
     cmdByte(p::kCmdFormat),
     {p::kFormatErase, 0, kAny, kAny, p::kEraseGuard[0], p::kEraseGuard[1]},
     true,
     false},
};

// Reads frame[0] to frame[6], so the frame must be complete; parseLocked passes on frames of the
// full size only. The CRC is not looked at here, dispatchFrame has checked it before.
bool matches(const FrameShape& shape, const std::vector<uint8_t>& frame) {
    if (frame[0] != shape.byte0) return false;
    for (size_t i = 0; i < shape.operands.size(); ++i) {
        if (shape.operands[i] != kAny && shape.operands[i] != frame[i + 1]) return false;
    }
    return true;
}

// Bootloader requests (type-5 records with one data byte) and the bootloader generations
// (1 "BL", 2 "BL2", 3 "BL3") that know them.
struct RequestRow {
    uint8_t code;
    Exchange exchange;
    // Both ends of the range count: 2 to 3 means "BL2" and "BL3". A request from outside its range
    // is rejected as unknown, so a "BL" bootloader has no read-info and no read-block.
    int firstGeneration;
    int lastGeneration;
    bool anyAddress;  // only read-block carries an address
};
constexpr RequestRow kRequests[] = {
    {p::kReqReadInfo, Exchange::readInfo, 2, 3, false},
    {p::kReqReadBlock, Exchange::readBlock, 2, 3, true},
    {p::kReqBeginBL, Exchange::begin, 1, 1, false},
    {p::kReqBeginBL23, Exchange::begin, 2, 3, false},
    {p::kReqFinishBL, Exchange::finish, 1, 1, false},
    {p::kReqFinishBL23, Exchange::finish, 2, 3, false},
};

// Frames as hex bytes, lines as the text they are.
std::string printable(const std::vector<uint8_t>& message) {
    // A colon can only be the start of a line here, because parseLocked takes a message for a
    // frame by its first byte before it looks for a colon.
    if (!message.empty() && message[0] == ':') return std::string(message.begin(), message.end());
    return hexBytes(message.data(), message.size());
}

std::string describe(const ExchangeEvent& e) {
    std::string text = std::string(exchangeName(e.exchange)) + " #" + std::to_string(e.occurrence) +
                       ": " + printable(e.request);
    if (e.fault) text += "  [fault " + std::string(faultName(*e.fault)) + "]";
    return text;
}

// sealFrame is given no length, so the vector must already hold a whole frame. Call this after the
// last change to the other bytes.
void setFrameCrc(std::vector<uint8_t>& frame) {
    wire::sealFrame(frame.data());
}

// Replaces the hex pair at `pos` of a line by `value`.
void putPair(std::vector<uint8_t>& line, size_t pos, uint8_t value) {
    line[pos] = static_cast<uint8_t>(nibbleToHex(value >> 4));
    line[pos + 1] = static_cast<uint8_t>(nibbleToHex(value));
}

// The results of hexDigitValue are not looked at: this is used on answers, which are either built
// by recordAnswer or echo a line that lineToRecord has accepted.
uint8_t pairAt(const std::vector<uint8_t>& line, size_t pos) {
    uint8_t high = 0;
    uint8_t low = 0;
    hexDigitValue(static_cast<char>(line[pos]), high);
    hexDigitValue(static_cast<char>(line[pos + 1]), low);
    return static_cast<uint8_t>(high << 4 | low);
}

// The line's checksum made right again after a change.
void fixLineChecksum(std::vector<uint8_t>& line) {
    wire::sealLine(line.data(), line.size());
}

// One colon, two digits of count, four of address and two of type: 1 + 2 + 4 + 2 = 9.
constexpr size_t kFirstDataPair = 9;  // ":LLAAAATT" then the data

// The check is changed relative to its right value, so it is sure to be wrong. On a line the last
// two characters are the checksum, and adding 1 wraps: FF becomes 00. On a frame all bits of the
// CRC are flipped.
std::vector<uint8_t> withBadCheck(std::vector<uint8_t> answer, bool isLine) {
    if (isLine) {
        const size_t pos = answer.size() - 2;
        putPair(answer, pos, static_cast<uint8_t>(pairAt(answer, pos) + 1));
    } else {
        answer[wire::kFrameCrcAt] ^= 0xFF;
    }
    return answer;
}

// The data changes first and the check is made afterwards, otherwise the program would see a bad
// check instead of a wrong echo. A line needs at least one data byte, since without data the pair
// at 9 would be the checksum itself; the shortest line answer, that of begin, has one. In a frame
// byte 1 is changed because byte 0 is the status.
std::vector<uint8_t> withWrongData(std::vector<uint8_t> answer, bool isLine) {
    if (isLine) {
        putPair(answer, kFirstDataPair,
                static_cast<uint8_t>(pairAt(answer, kFirstDataPair) ^ 0x01));
        fixLineChecksum(answer);
    } else {
        answer[1] ^= 0x01;
        setFrameCrc(answer);
    }
    return answer;
}

std::vector<uint8_t> garbageFor(const std::vector<uint8_t>& answer, bool isLine) {
    if (isLine) return std::vector<uint8_t>(answer.size(), kGarbageLineChar);
    std::vector<uint8_t> junk(p::kFrameSize, kGarbageFrameByte);
    // Sealing first puts the right CRC in place, so flipping its bits is certain to give a wrong
    // one. A fixed value could happen to fit the junk.
    setFrameCrc(junk);
    junk[wire::kFrameCrcAt] ^= 0xFF;
    return junk;
}

// What goes back to the program: the healthy answer, damaged by the fault if there is one.
std::optional<std::vector<uint8_t>> damaged(std::vector<uint8_t> answer, bool isLine,
                                            std::optional<FaultKind> fault) {
    // Works on the finished answer, so whatever the action changed in the logger stays changed. An
    // empty result means that nothing is sent.
    if (!fault) return answer;
    switch (*fault) {
        case FaultKind::silent:
            return std::nullopt;
        case FaultKind::shortAnswer:
            // Rounded down: an 8-byte frame leaves 4 bytes, and the 13 characters of a line with
            // one data byte leave 6.
            answer.resize(answer.size() / 2);
            return answer;
        case FaultKind::badCheck:
            return withBadCheck(std::move(answer), isLine);
        case FaultKind::exception:
            // A line has no status byte to set the bit in.
            if (isLine) return withBadCheck(std::move(answer), isLine);
            answer[0] |= p::kStatusException;
            // The CRC has to match again, or the program would report a damaged frame and not get
            // as far as the status.
            setFrameCrc(answer);
            return answer;
        case FaultKind::wrongEcho:
            return withWrongData(std::move(answer), isLine);
        case FaultKind::garbage:
            return garbageFor(answer, isLine);
        case FaultKind::stale:
            answer.insert(answer.begin(), kStaleByte);
            return answer;
        // These act elsewhere: stayInApp in onStartBootloader, stuckErase in onErase and hangup in
        // handle. An answer that comes with one of them goes out healthy.
        case FaultKind::stayInApp:
        case FaultKind::stuckErase:
        case FaultKind::hangup:
            break;
    }
    return answer;
}

// The whole text must be the number: "3x", "+3", " 3", an empty text and a value too large for int
// all throw. A minus sign is accepted, so callers check the range themselves.
int parseNumber(const std::string& text, const std::string& what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("not a number for " + what + ": \"" + text + "\"");
    }
    return value;
}

// Empty parts are kept: "a::b" gives three parts and an empty text gives one. That is why
// "silent:identity:" fails in parseNumber instead of passing as a rule without FROM.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t pos; (pos = text.find(separator, start)) != std::string::npos; start = pos + 1) {
        parts.push_back(text.substr(start, pos - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Covers the two kinds tied to one exchange. A hang-up is possible at any exchange, and the kinds
// that damage an answer are checked against ExchangeRow::answers by the caller.
bool faultCanActAt(FaultKind kind, Exchange at) {
    if (kind == FaultKind::stayInApp) return at == Exchange::startBootloader;
    if (kind == FaultKind::stuckErase) return at == Exchange::erase;
    return true;
}

}  // namespace

const char* exchangeName(Exchange e) {
    return rowOf(e).name;
}
const char* faultName(FaultKind k) {
    return rowOf(k).name;
}
const char* faultDescription(FaultKind k) {
    return rowOf(k).description;
}

// Built once, on the first call, in the order of kExchanges; the reference stays valid for later
// calls.
const std::vector<Exchange>& allExchanges() {
    static const std::vector<Exchange> all = [] {
        std::vector<Exchange> v;
        for (const auto& row : kExchanges) v.push_back(row.exchange);
        return v;
    }();
    return all;
}

const std::vector<FaultKind>& allFaultKinds() {
    static const std::vector<FaultKind> all = [] {
        std::vector<FaultKind> v;
        for (const auto& row : kFaults) v.push_back(row.kind);
        return v;
    }();
    return all;
}

// Example: "silent:identity:2:3" gives kind silent at identity with from 2 and times 3, which
// faultFor applies to occurrences 2, 3 and 4. Parts left out keep the defaults of FaultRule. Any
// error throws std::invalid_argument, which the command line check turns into its message.
FaultRule parseFaultRule(const std::string& text) {
    const auto parts = split(text, ':');
    if (parts.size() < 2 || parts.size() > 4) {
        throw std::invalid_argument("fault \"" + text +
                                    "\": expected KIND:EXCHANGE[:FROM[:TIMES]]");
    }
    const auto fault = std::find_if(std::begin(kFaults), std::end(kFaults),
                                    [&](const FaultRow& r) { return parts[0] == r.name; });
    if (fault == std::end(kFaults))
        throw std::invalid_argument("unknown fault \"" + parts[0] + "\"");
    const auto exchange = std::find_if(std::begin(kExchanges), std::end(kExchanges),
                                       [&](const ExchangeRow& r) { return parts[1] == r.name; });
    if (exchange == std::end(kExchanges)) {
        throw std::invalid_argument("unknown exchange \"" + parts[1] + "\"");
    }
    FaultRule rule{fault->kind, exchange->exchange};
    if (parts.size() > 2) rule.from = parseNumber(parts[2], "FROM");
    if (parts.size() > 3) rule.times = parseNumber(parts[3], "TIMES");
    if (rule.from < 1) throw std::invalid_argument("fault \"" + text + "\": FROM counts from 1");
    if (rule.times < 0) throw std::invalid_argument("fault \"" + text + "\": TIMES must be >= 0");
    // A fault that could not act there would make a test pass for the wrong reason.
    if (fault->answerFault && !exchange->answers) {
        throw std::invalid_argument("fault \"" + text + "\": " + exchange->name +
                                    " gets no answer");
    }
    if (!faultCanActAt(fault->kind, exchange->exchange)) {
        throw std::invalid_argument("fault \"" + text + "\" cannot happen at " + exchange->name);
    }
    return rule;
}

// Major goes into the high byte and minor into the low one: "1.16" gives 1 << 8 | 16 = 0x0110. The
// parts are whole numbers, not a decimal fraction, so 1.16 is later than 1.5.
uint16_t parseVersion(const std::string& text) {
    const auto parts = split(text, '.');
    if (parts.size() != 2)
        throw std::invalid_argument("version \"" + text + "\": expected MAJOR.MINOR");
    const int major = parseNumber(parts[0], "the major version");
    const int minor = parseNumber(parts[1], "the minor version");
    if (major < 0 || major > 255 || minor < 0 || minor > 255) {
        throw std::invalid_argument("version \"" + text + "\": parts are 0..255");
    }
    return static_cast<uint16_t>(major << 8 | minor);
}

// The parameter is moved from, so the other members read config_ and not config. Members are
// initialised in the order of their declaration, so config_ must stay declared before those that
// use it.
SimulatedLogger::SimulatedLogger(LoggerConfig config)
    : config_(std::move(config)),
      mode_(config_.startInBootloader ? Mode::bootloader : Mode::application),
      runningAppClass_(config_.appClass),
      runningAppVersion_(config_.appVersion),
      infoBlock_(informationBlockOf(config_.platform)),
      random_(config_.seed) {}

void SimulatedLogger::setObserver(std::function<void(const LoggerNote&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Notes are collected under the lock and delivered after it is released, so that an observer may
// call methods that lock mutex_ themselves, such as memoryLines. The observer is copied under the
// lock because setObserver may replace it meanwhile.
void SimulatedLogger::receive(const uint8_t* data, size_t n, int64_t nowMs) {
    std::vector<LoggerNote> notes;
    std::function<void(const LoggerNote&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (hungUp_ || n == 0) return;
        // Comes before the parsing so that a message arriving after the restart time is already
        // handled by the application.
        updateMode(nowMs);
        // The gap is measured from the last byte received, not from the start of the message.
        // After exactly 100 ms the new bytes still continue the old message, after 101 ms they
        // begin a new one. Without this, half a frame would swallow the start of the program's
        // retry.
        if (!partial_.empty() && nowMs - lastByteMs_ > kResyncGapMs) {
            reject(partial_, "incomplete, dropped", notes);
            partial_.clear();
        }
        partial_.insert(partial_.end(), data, data + n);
        lastByteMs_ = nowMs;
        parseLocked(nowMs, notes);
        observer = observer_;
    }
    if (observer) {
        for (const auto& note : notes) observer(note);
    }
}

// Handles as many complete messages as partial_ holds and leaves an incomplete rest for the next
// receive. hungUp_ is tested on each round because a message handled here can hang up the link.
void SimulatedLogger::parseLocked(int64_t nowMs, std::vector<LoggerNote>& notes) {
    while (!partial_.empty() && !hungUp_) {
        const uint8_t first = partial_[0];
        if (first == 0x00 || (first & p::kCommandFlag) != 0) {
            if (partial_.size() < p::kFrameSize) return;
            const std::vector<uint8_t> frame(partial_.begin(), partial_.begin() + p::kFrameSize);
            // The message leaves partial_ before it is dispatched. A hang-up fault clears partial_
            // in handle, and erasing a range from the emptied vector afterwards would be undefined
            // behaviour.
            partial_.erase(partial_.begin(), partial_.begin() + p::kFrameSize);
            dispatchFrame(frame, nowMs, notes);
        } else if (first == ':') {
            // The colon and both count digits are needed before the length of the line is known.
            if (partial_.size() < 3) return;
            uint8_t high = 0;
            uint8_t low = 0;
            const bool hex = hexDigitValue(static_cast<char>(partial_[1]), high) &&
                             hexDigitValue(static_cast<char>(partial_[2]), low);
            // The count is of data bytes, not characters: the digits "40" give 4 << 4 | 0 = 64.
            // When a digit is no hex the value means nothing, and the test of hex below comes
            // first.
            const int count = high << 4 | low;
            if (!hex || count > kMaxRecordData) {
                // Only the colon goes: what follows is scanned again for a message start.
                reject({partial_.begin(), partial_.begin() + 3}, "bad record count", notes);
                partial_.erase(partial_.begin());
                continue;
            }
            const size_t length = lineLengthFor(count);
            if (partial_.size() < length) return;
            const std::vector<uint8_t> line(partial_.begin(),
                                            partial_.begin() + static_cast<ptrdiff_t>(length));
            partial_.erase(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(length));
            dispatchLine(line, nowMs, notes);
        } else {
            // Dropped without a note, and not counted in rejected_.
            partial_.erase(partial_.begin());  // noise between messages
        }
    }
}

// An ignored message gets no answer, no place in history_ and no occurrence number, so it does not
// shift the window of a fault rule.
void SimulatedLogger::reject(const std::vector<uint8_t>& message, const std::string& why,
                             std::vector<LoggerNote>& notes) {
    ++rejected_;
    notes.push_back({std::nullopt, "ignored (" + why + "): " + printable(message)});
}

// The tests run from general to particular, and the first that fails gives the reason in the note.
// A frame with a bad CRC is therefore never compared with the shapes.
void SimulatedLogger::dispatchFrame(const std::vector<uint8_t>& frame, int64_t nowMs,
                                    std::vector<LoggerNote>& notes) {
    if (mode_ == Mode::restarting) return reject(frame, "restarting", notes);
    if (!wire::frameSealed(frame.data())) {
        return reject(frame, "bad CRC", notes);
    }
    const auto shape = std::find_if(std::begin(kFrames), std::end(kFrames),
                                    [&](const FrameShape& s) { return matches(s, frame); });
    if (shape == std::end(kFrames)) return reject(frame, "unknown command or wrong guard", notes);
    // Restarting has been ruled out above, so a mode other than bootloader is the application
    // here.
    const bool accepted = mode_ == Mode::bootloader ? shape->inBootloader : shape->inApplication;
    if (!accepted) return reject(frame, "not in this mode", notes);
    // A frame carries no record, so the actions reached from here must read request.message and
    // not request.record.
    handle(shape->exchange, frame, FlashBuffer{}, nowMs, notes);
}

void SimulatedLogger::dispatchLine(const std::vector<uint8_t>& line, int64_t nowMs,
                                   std::vector<LoggerNote>& notes) {
    if (mode_ != Mode::bootloader) {
        return reject(line, mode_ == Mode::restarting ? "restarting" : "application ignores lines",
                      notes);
    }
    FlashBuffer record;
    record.FlashLine.assign(line.begin(), line.end());
    if (!lineToRecord(record)) return reject(line, "bad record", notes);

    // Only a full 64-byte data record is stored. A shorter one falls through to the next test and
    // is rejected as an unknown record. The address of a data record is a block number, as the
    // comparison with the vector table block shows.
    if (record.type() == p::kDataType && record.count() == p::kDataLineBytes) {
        const bool vector = record.address() == p::kVectorTableBlock;
        return handle(vector ? Exchange::vector : Exchange::data, line, record, nowMs, notes);
    }
    if (record.type() != p::kRequestType || record.count() != 1) {
        return reject(line, "unknown record", notes);
    }
    const int generation = bootloaderGeneration();
    const auto request =
        std::find_if(std::begin(kRequests), std::end(kRequests), [&](const RequestRow& r) {
            // Code, generation and address must all fit. Apart from read-block, a request with an
            // address other than 0 is rejected as unknown.
            return r.code == record.data()[0] && generation >= r.firstGeneration &&
                   generation <= r.lastGeneration && (r.anyAddress || record.address() == 0);
        });
    if (request == std::end(kRequests)) return reject(line, "unknown request", notes);
    handle(request->exchange, line, record, nowMs, notes);
}

// Every accepted message comes through here. The action runs before the answer is damaged, so
// under a silent fault a data line is still stored and an erase still started; the program then
// repeats something the logger has already done.
void SimulatedLogger::handle(Exchange e, const std::vector<uint8_t>& message,
                             const FlashBuffer& record, int64_t nowMs,
                             std::vector<LoggerNote>& notes) {
    // A missing entry of the map starts at 0, so the first occurrence is 1, as FROM counts.
    // Retries are counted as well.
    const int occurrence = ++counts_[e];
    const auto fault = faultFor(e, occurrence, rowOf(e).answers);
    const ExchangeEvent event{e, occurrence, fault, message, nowMs};
    history_.push_back(event);
    notes.push_back({event, describe(event)});

    // Returns before the action, so the message that triggers the hang-up changes nothing else in
    // the logger. It is still in the history and reported to the observer. Answers not yet fetched
    // are lost.
    if (fault == FaultKind::hangup) {
        hungUp_ = true;
        output_.clear();
        partial_.clear();
        return;
    }
    const Request request{message, record, nowMs, fault};
    // An empty reply means an exchange without an answer, and there is nothing to damage or queue.
    if (const auto answer = (this->*actionFor(e))(request)) {
        if (auto bytes = damaged(answer->bytes, answer->isLine, fault))
            queue(std::move(*bytes), nowMs);
    }
}

// An Exchange without a row would make the dereference below undefined, so a new one needs an
// entry here as well as in kExchanges. Data and vector lines share one action; they are told apart
// for the counts and the faults.
SimulatedLogger::Action SimulatedLogger::actionFor(Exchange e) {
    // exchange                    what the logger does and answers
    static constexpr std::pair<Exchange, Action> kActions[] = {
        {Exchange::wake, &SimulatedLogger::onNoAnswer},
        {Exchange::identity, &SimulatedLogger::onIdentity},
        {Exchange::startBootloader, &SimulatedLogger::onStartBootloader},
        {Exchange::readInfo, &SimulatedLogger::onReadInfo},
        {Exchange::readBlock, &SimulatedLogger::onReadBlock},
        {Exchange::begin, &SimulatedLogger::onBegin},
        {Exchange::data, &SimulatedLogger::onDataLine},
        {Exchange::vector, &SimulatedLogger::onDataLine},
        {Exchange::finish, &SimulatedLogger::onFinish},
        {Exchange::formatBegin, &SimulatedLogger::onFormatStep},
        {Exchange::erase, &SimulatedLogger::onErase},
        {Exchange::poll, &SimulatedLogger::onPoll},
        {Exchange::formatEnd, &SimulatedLogger::onFormatStep},
        {Exchange::startApplication, &SimulatedLogger::onStartApplication},
    };
    return std::find_if(std::begin(kActions), std::end(kActions),
                        [e](const auto& row) { return row.first == e; })
        ->second;
}

SimulatedLogger::Reply SimulatedLogger::onNoAnswer(const Request&) {
    return std::nullopt;
}

SimulatedLogger::Reply SimulatedLogger::onIdentity(const Request&) {
    const bool bootloader = mode_ == Mode::bootloader;
    const uint16_t deviceClass = bootloader ? config_.bootloaderClass : runningAppClass_;
    const uint16_t version = bootloader ? config_.blVersion : runningAppVersion_;
    // Class and version stand high byte first, version 0x0110 as 01 10. The bootloader ID is
    // split: its high byte is byte 1 and its low byte is byte 6.
    std::vector<uint8_t> frame = {0,
                                  static_cast<uint8_t>(config_.blid >> 8),
                                  static_cast<uint8_t>(deviceClass >> 8),
                                  static_cast<uint8_t>(deviceClass),
                                  static_cast<uint8_t>(version >> 8),
                                  static_cast<uint8_t>(version),
                                  static_cast<uint8_t>(config_.blid),
                                  0};
    setFrameCrc(frame);
    return Answer{frame, false};
}

SimulatedLogger::Reply SimulatedLogger::onStartBootloader(const Request& request) {
    // The change is immediate, with no restart time. In the bootloader the command is accepted too
    // and leaves the mode as it is.
    if (request.fault != FaultKind::stayInApp) mode_ = Mode::bootloader;
    return std::nullopt;
}

// A bootloader starts the application only when there is a whole one to start.
SimulatedLogger::Reply SimulatedLogger::onStartApplication(const Request& request) {
    // Between begin and finish applicationErased_ holds the logger in the bootloader. The
    // application accepts the frame but does nothing with it.
    if (mode_ == Mode::bootloader && !applicationErased_) {
        restartInto(Mode::application, request.nowMs);
    }
    return std::nullopt;
}

SimulatedLogger::Reply SimulatedLogger::onReadInfo(const Request&) {
    // High byte first, unlike the class in the information block, which blockContent stores low
    // byte first.
    const uint8_t info[] = {
        static_cast<uint8_t>(config_.platform >> 8), static_cast<uint8_t>(config_.platform),
        static_cast<uint8_t>(config_.print >> 8),    static_cast<uint8_t>(config_.print),
        static_cast<uint8_t>(config_.info >> 8),     static_cast<uint8_t>(config_.info)};
    return recordAnswer(info, sizeof info);
}

SimulatedLogger::Reply SimulatedLogger::onReadBlock(const Request& request) {
    // "BL3" addresses 64-byte blocks, "BL2" bytes.
    const uint16_t address = request.record.address();
    // For address 128, "BL3" reads block 128 and "BL2" reads block 128 / 64 = 2.
    const auto block =
        static_cast<uint16_t>(bootloaderGeneration() >= 3 ? address : address / kBlockBytes);
    const auto content = blockContent(block);
    return recordAnswer(content.data(), content.size());
}

SimulatedLogger::Reply SimulatedLogger::onBegin(const Request&) {
    // Only the flag changes: memory_ keeps the blocks written earlier, and read-block goes on
    // returning them.
    applicationErased_ = true;
    const uint8_t ready = 0;
    return recordAnswer(&ready, 1);
}

SimulatedLogger::Reply SimulatedLogger::onDataLine(const Request& request) {
    auto& block = memory_[request.record.address()];
    // dispatchLine lets only records of 64 bytes through to here, which is the size of a block. A
    // repeated line overwrites the block with its own content, so a retry does no harm.
    std::copy_n(request.record.data(), block.size(), block.begin());
    return Answer{request.message, true};  // the echo, character for character
}

SimulatedLogger::Reply SimulatedLogger::onFinish(const Request& request) {
    runningAppClass_ = config_.classAfterUpdate.value_or(config_.appClass);
    // Without a configured version, versionWritten looks for a built-in image in memory_. It falls
    // back on runningAppVersion_, which still holds the old version while it is computed.
    runningAppVersion_ = config_.versionAfterUpdate.value_or(versionWritten());
    applicationErased_ = false;
    restartInto(Mode::application, request.nowMs);
    return std::nullopt;
}

SimulatedLogger::Reply SimulatedLogger::onFormatStep(const Request&) {
    return statusAnswer(0);
}

SimulatedLogger::Reply SimulatedLogger::onErase(const Request& request) {
    // Bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234, block 4660. A block that is refused below leaves
    // a running erase as it was.
    const int block = request.message[3] | request.message[4] << 8;  // low byte first
    // A block beyond the memory is an error the logger reports.
    if (block >= kFormatBlocks) return statusAnswer(0, p::kStatusException);
    eraseRunning_ = true;
    eraseStuck_ = request.fault == FaultKind::stuckErase;
    // Each erase starts its own count. Without the reset, the polls of the block before would let
    // this one finish too early.
    pollsSinceErase_ = 0;
    return statusAnswer(0);
}

SimulatedLogger::Reply SimulatedLogger::onPoll(const Request&) {
    ++pollsSinceErase_;
    // With erasePolls 3 the first two polls answer 0 and the third answers done. When no erase is
    // running, a poll answers done at once. A stuck erase stays undone until another erase or a
    // restart takes its place.
    const bool done = !eraseRunning_ || (!eraseStuck_ && pollsSinceErase_ >= config_.erasePolls);
    if (done) eraseRunning_ = false;
    return statusAnswer(done ? p::kPollDone : 0);
}

// Configured rules come first, and the earliest one in the list that fits wins. Random faults are
// drawn only when no rule applies.
std::optional<FaultKind> SimulatedLogger::faultFor(Exchange e, int occurrence, bool answers) {
    for (const auto& rule : config_.faults) {
        // With from 2 and times 3 the window is 2 <= occurrence < 5. With times 0 it has no end.
        const bool inWindow =
            occurrence >= rule.from && (rule.times == 0 || occurrence < rule.from + rule.times);
        if (rule.at == e && inWindow) return rule.kind;
    }
    // Returns before anything is drawn, so exchanges without an answer do not advance the random
    // sequence.
    if (!answers || config_.randomFaultPercent <= 0) return std::nullopt;
    // The draw is at least 0 and below 100, so 100 percent hits every time.
    if (std::uniform_real_distribution<double>(0, 100)(random_) >= config_.randomFaultPercent) {
        return std::nullopt;
    }
    // A changed echo heals only where the program repeats the whole job: on data lines.
    std::vector<FaultKind> kinds;
    for (const auto& row : kFaults) {
        if (!row.healing) continue;
        if (row.kind == FaultKind::wrongEcho && e != Exchange::data && e != Exchange::vector)
            continue;
        kinds.push_back(row.kind);
    }
    // The list is never empty, as silent, bad-check, garbage and stale stay in it at every
    // exchange. If it were, size() - 1 would wrap round to a huge index.
    return kinds[std::uniform_int_distribution<size_t>(0, kinds.size() - 1)(random_)];
}

void SimulatedLogger::queue(std::vector<uint8_t> bytes, int64_t readyMs) {
    for (uint8_t b : bytes) output_.push_back({readyMs, b});
}

void SimulatedLogger::updateMode(int64_t nowMs) {
    // No timer runs: the restart ends when a call brings a time at or past restartDoneMs_. Both
    // receive and takeOutput must therefore call this before they depend on the mode.
    if (mode_ == Mode::restarting && nowMs >= restartDoneMs_) mode_ = afterRestart_;
}

// With nowMs 5000 and restartMs 300 the new mode holds from 5300 on. The updateMode at the end
// lets a restart time of 0 take effect at once, and it needs the target and the end time set
// before it. An erase that was running is given up.
void SimulatedLogger::restartInto(Mode after, int64_t nowMs) {
    mode_ = Mode::restarting;
    afterRestart_ = after;
    restartDoneMs_ = nowMs + config_.restartMs;
    eraseRunning_ = false;
    updateMode(nowMs);
}

size_t SimulatedLogger::takeOutput(uint8_t* out, size_t max, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (hungUp_) return 0;
    updateMode(nowMs);
    size_t n = 0;
    // Stops at the first byte that is not ready or when the buffer is full. The rest stays queued
    // in order for the next call.
    while (n < max && !output_.empty() && output_.front().readyMs <= nowMs) {
        out[n++] = output_.front().byte;
        output_.pop_front();
    }
    return n;
}

// The version of the built-in image whose every data block the memory holds, as it was last
// written; else the version the application had.
uint16_t SimulatedLogger::versionWritten() const {
    // Images are numbered from 1, and the first one that fits wins. Blocks in memory_ that the
    // image does not have make no difference.
    for (int32_t source = 1; source <= builtInCount(); ++source) {
        const SharedFirmware image = builtInImage(source);
        bool whole = true;
        FlashBuffer record;
        for (const std::string& line : image->lines) {
            record.FlashLine = line;
            // Lines that are not full data records, such as an end record, are passed over and do
            // not count against the image.
            if (!lineToRecord(record) || record.count() != p::kDataLineBytes ||
                record.type() != p::kDataType) {
                continue;
            }
            const auto block = memory_.find(record.address());
            // A block that was never written counts the same as one with other content: the image
            // is not whole.
            whole = block != memory_.end() &&
                    std::equal(block->second.begin(), block->second.end(), record.data());
            if (!whole) break;
        }
        if (whole) {
            const TBl3FileHeader& h = image->header;
            return static_cast<uint16_t>((h.orv_verH & 0xFF) << 8 | (h.orv_verL & 0xFF));
        }
    }
    return runningAppVersion_;
}

// byte1 carries the result of a poll and is 0 in the other answers; status goes into byte 0, where
// the exception bit is.
SimulatedLogger::Reply SimulatedLogger::statusAnswer(uint8_t byte1, uint8_t status) const {
    std::vector<uint8_t> frame = {status, byte1, 0, 0, 0, 0, 0, 0};
    setFrameCrc(frame);
    return Answer{frame, false};
}

// The answer is a data record with address 0, whatever block was asked for. The count is cast to
// one byte, so n must not exceed 255; the callers pass 1, 6 and 64.
SimulatedLogger::Reply SimulatedLogger::recordAnswer(const uint8_t* data, size_t n) const {
    FlashBuffer record;
    record.setRecord(static_cast<uint8_t>(n), 0, p::kDataType, data);
    recordToLine(record);
    return Answer{{record.FlashLine.begin(), record.FlashLine.end()}, true};
}

std::array<uint8_t, 64> SimulatedLogger::blockContent(uint16_t block) const {
    // A written block comes first, so an update that writes the information block replaces the
    // content made up below. Blocks neither written nor special read as erased flash.
    if (const auto written = memory_.find(block); written != memory_.end()) return written->second;
    std::array<uint8_t, 64> content;
    content.fill(kErasedByte);
    if (block == infoBlock_) {
        content[0] = static_cast<uint8_t>(config_.updateClass);  // low byte first
        content[1] = static_cast<uint8_t>(config_.updateClass >> 8);
    }
    return content;
}

// 1 "BL", 2 "BL2", 3 "BL3"; a class outside the three behaves like "BL3".
int SimulatedLogger::bootloaderGeneration() const {
    if (p::isBootloaderClass(config_.bootloaderClass))
        return config_.bootloaderClass - p::kClassBL + 1;
    return 3;
}

bool SimulatedLogger::hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

// Only the hang-up is undone: mode, memory, counts and history carry on. Output and partial input
// were already cleared when the link hung up.
void SimulatedLogger::reconnect() {
    std::lock_guard lock(mutex_);
    hungUp_ = false;
}

// Gives the mode as of the last receive or takeOutput, and false during a restart.
bool SimulatedLogger::inBootloader() const {
    std::lock_guard lock(mutex_);
    return mode_ == Mode::bootloader;
}

std::map<uint16_t, std::array<uint8_t, 64>> SimulatedLogger::memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

// The map is sorted by block number, so the lines ascend whatever the order of writing, and the
// end record closes them. A block written twice appears once, with its last content.
std::vector<std::string> SimulatedLogger::memoryLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [address, data] : memory_) {
        FlashBuffer record;
        record.setRecord(static_cast<uint8_t>(data.size()), address, p::kDataType, data.data());
        recordToLine(record);
        lines.push_back(record.FlashLine);
    }
    lines.emplace_back(p::kEndRecordLine);
    return lines;
}

std::vector<ExchangeEvent> SimulatedLogger::history() const {
    std::lock_guard lock(mutex_);
    return history_;
}

int SimulatedLogger::count(Exchange e) const {
    std::lock_guard lock(mutex_);
    // find instead of operator[], which would insert an entry and cannot be used in a const
    // method.
    const auto it = counts_.find(e);
    return it == counts_.end() ? 0 : it->second;
}

int SimulatedLogger::rejected() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}

}  // namespace vantrel::sim
