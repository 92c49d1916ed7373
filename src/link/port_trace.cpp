/*
 * Wraps a serial port so that its traced calls become timestamped text lines, and reads such lines
 * back into events. tracedOpener opens a port through the opener it was given and puts a
 * TracingPort around it, which forwards a call to the real port first and then hands the outcome
 * to the shared PortTrace. PortTrace stamps the line and writes it under its lock. parseTraceLine
 * reads back the text that transfer builds, so the two must change together.
 */
#include "link/port_trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

namespace vantrel {
namespace {

constexpr const char* kHeader = "# vantrel wire trace: <ms> <event>";

struct KindName {
    TraceEvent::Kind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {TraceEvent::Kind::open, "open"},     {TraceEvent::Kind::clear, "clear"},
    {TraceEvent::Kind::purge, "purge"},   {TraceEvent::Kind::write, "write"},
    {TraceEvent::Kind::read, "read"},     {TraceEvent::Kind::close, "close"},
    {TraceEvent::Kind::telnet, "telnet"},
};

// The port's negotiation with a network server, each note stamped when it happened.
void traceNotes(PortTrace& trace, SerialPort& port) {
    // Taking the notes empties the port's list, so each is written once. They are collected after
    // the call that caused them, hence their own time stamps.
    for (const auto& note : port.takeNotes()) trace.event("telnet " + note.text, note.when);
}

TraceEvent::Kind kindNamed(const std::string& name) {
    for (const auto& entry : kKindNames) {
        if (name == entry.name) return entry.kind;
    }
    return TraceEvent::Kind::other;
}

// How a failed call is written: the hang-up first, then the system's reason where there is one.
std::string failure(const SerialPort& port) {
    // parseTraceLine searches the status for "failed" and "hang-up", so both words must stay in
    // this text.
    std::string text = port.hungUp() ? "failed hang-up" : "failed";
    if (port.lastError() != 0) text += " (" + describeSystemError(port.lastError()) + ")";
    return text;
}

std::string openSettings(const std::string& name, uint32_t baud, const SerialPort& port) {
    std::string text = "open " + name + " " + std::to_string(baud) + " 8N1 ";
    const ModemLines lines = port.modemLines();
    if (!lines.present) return text + "no modem lines";
    return text + "DTR=" + std::to_string(lines.dtr) + " RTS=" + std::to_string(lines.rts);
}

class TracingPort : public SerialPort {
  public:
    TracingPort(PortHandle port, std::shared_ptr<PortTrace> trace)
        : port_(std::move(port)), trace_(std::move(trace)) {}
    ~TracingPort() override {
        // Closed before the line is written, so the event's time is that of a finished close.
        port_.reset();
        trace_->event("close");
    }

    // The port's call is evaluated as an argument, so it has finished when simple takes the notes
    // and asks for the last error.
    PortCall clearError() override { return simple("clear", port_->clearError()); }
    PortCall purge() override { return simple("purge", port_->purge()); }

    PortCall write(const uint8_t* data, size_t n) override {
        const PortCall call = port_->write(data, n);
        traceNotes(*trace_, *port_);
        transfer("write", n, call, call.moved < n ? "short" : "ok", data);
        return call;
    }
    PortCall read(uint8_t* data, size_t n) override {
        const PortCall call = port_->read(data, n);
        traceNotes(*trace_, *port_);
        transfer("read", n, call, call.moved < n ? "timeout" : "ok", data);
        return call;
    }

    bool hungUp() const override { return port_->hungUp(); }
    int lastError() const override { return port_->lastError(); }
    ModemLines modemLines() const override { return port_->modemLines(); }
    int roundTripMs() const override { return port_->roundTripMs(); }

  private:
    PortCall simple(const char* what, const PortCall& call) {
        traceNotes(*trace_, *port_);
        trace_->event(std::string(what) + " " + (call.ok() ? "ok" : failure(*port_)));
        return call;
    }
    void transfer(const char* what, size_t n, const PortCall& call, const char* status,
                  const uint8_t* data) {
        // Example: n = 2 with the single byte C8 received gives "read 2 -> 1 timeout: C8".
        std::string text = std::string(what) + " " + std::to_string(n) + " -> " +
                           std::to_string(call.moved) + " " +
                           (call.ok() ? status : failure(*port_));
        // Bytes moved before a failure are written too; with none moved the line has no colon.
        if (call.moved > 0) text += ": " + hexBytes(data, call.moved);
        trace_->event(text);
    }

    PortHandle port_;
    std::shared_ptr<PortTrace> trace_;
};

}  // namespace

std::string hexBytes(const uint8_t* data, size_t n) {
    std::string text;
    // Holds a space, two hex digits and the terminating null.
    char pair[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", data[i]);
        text += pair;
    }
    return text;
}

PortTrace::PortTrace(const std::string& path)
    : path_(path), out_(path, std::ios::trunc), start_(std::chrono::steady_clock::now()) {
    ok_ = out_.good();
    // Needs no lock, as no other thread can know the object during construction.
    if (ok_) write(kHeader);
}

void PortTrace::event(const std::string& text) {
    event(text, std::chrono::steady_clock::now());
}

void PortTrace::event(const std::string& text, std::chrono::steady_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - start_).count();
    std::lock_guard lock(mutex_);
    write(std::to_string(ms) + ' ' + text);
}

void PortTrace::write(const std::string& line) {
    // The first failure is final: later lines are dropped and its reason is kept.
    if (!writeFailure_.empty()) return;
    // Cleared so that an error left by an earlier call is not reported as this write's; if the
    // stream fails without setting errno, EIO stands in.
    errno = 0;
    out_ << line << std::endl;  // std::endl: a crash leaves every line readable
    if (!out_) writeFailure_ = std::strerror(errno != 0 ? errno : EIO);
}

std::string PortTrace::writeFailure() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

PortOpener tracedOpener(std::shared_ptr<PortTrace> trace, PortOpener open) {
    return [trace = std::move(trace), open = std::move(open)](
               const std::string& name, uint32_t baud, PortOpenResult* why) -> PortHandle {
        // A local result, because the trace needs the reason even when the caller passes no `why`.
        PortOpenResult result;
        PortHandle port = open(name, baud, &result);
        if (why) *why = result;
        if (!port) {
            // Without a port to ask, the negotiation notes come from the result.
            for (const auto& note : result.notes) trace->event("telnet " + note.text, note.when);
            trace->event("open " + name + " failed: " + describeOpenFailure(result));
            return nullptr;
        }
        traceNotes(*trace, *port);
        trace->event(openSettings(name, baud, *port));
        // Each port shares ownership of the trace, which therefore outlives the opener if a port
        // is still open.
        return std::make_unique<TracingPort>(std::move(port), trace);
    };
}

std::optional<TraceEvent> parseTraceLine(const std::string& line) {
    std::istringstream in(line);
    TraceEvent event;
    std::string kind;
    if (line.empty() || line[0] == '#' || !(in >> event.ms >> kind)) return std::nullopt;
    event.kind = kindNamed(kind);
    // Other kinds carry no counts or bytes, so time and kind are enough.
    if (event.kind != TraceEvent::Kind::write && event.kind != TraceEvent::Kind::read) return event;

    size_t moved = 0;
    std::string arrow;
    if (!(in >> event.requested >> arrow >> moved) || arrow != "->") return std::nullopt;
    const size_t colon = line.find(':');
    // The status is the text between the moved count and the colon, or the line's end without one.
    const std::string status = line.substr(
        static_cast<size_t>(in.tellg()),
        colon == std::string::npos ? std::string::npos : colon - static_cast<size_t>(in.tellg()));
    event.failed = status.find("failed") != std::string::npos;
    event.hungUp = status.find("hang-up") != std::string::npos;
    if (colon != std::string::npos) {
        std::istringstream hex(line.substr(colon + 1));
        unsigned value = 0;
        while (hex >> std::hex >> value) event.bytes.push_back(static_cast<uint8_t>(value));
    }
    // Rejects a line cut off in its bytes: "-> 3 ok: 81 00" promises three but holds two.
    if (event.bytes.size() != moved) return std::nullopt;
    return event;
}

}  // namespace vantrel
