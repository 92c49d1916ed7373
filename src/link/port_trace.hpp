#pragma once
// A wire trace for support: every event on the serial port of a job (open with its settings and
// modem lines, writes and reads with their bytes, timeouts, purges, hang-ups, close), one plain
// text line each, flushed as it goes so that a crash leaves it readable. The simulator plays
// the logger's side of a trace back (vantrel-sim --replay), which brings a failure in the field
// to a desk.
//
//   <ms> open <port> <baud> 8N1 DTR=1 RTS=0        (or "no modem lines", or "failed: <why>")
//   <ms> clear ok | <ms> purge ok                   (or "failed (<system error>)")
//   <ms> write <n> -> <written> ok: 81 00 00 00 00 00 00 AA
//   <ms> read <n> -> <got> timeout: 00 C8
//   <ms> read <n> -> <got> failed hang-up (Input/output error)
//   <ms> close
//
// <ms> counts milliseconds since the trace was started; the status of a write or read is ok,
// short (a write that did not get everything out), timeout (a read that got fewer than asked
// for) or failed; the bytes that moved follow the colon in hex.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.hpp"

namespace vantrel {

class PortTrace {
  public:
    // Starts the trace in `path` (replacing what was there); ok() says whether it could.
    explicit PortTrace(const std::string& path);
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    // The system's reason for the first line that could not be written (a full disk); empty
    // while every line was written.
    std::string writeFailure() const;
    // Writes one event line, stamped and flushed. Safe from any thread.
    void event(const std::string& text);

  private:
    void write(const std::string& line);  // under the lock, or before the trace is shared

    mutable std::mutex mutex_;
    std::string path_;
    std::ofstream out_;
    std::string writeFailure_;
    std::chrono::steady_clock::time_point start_;
    bool ok_ = false;
};

using PortOpener = std::function<PortHandle(const std::string&, uint32_t, PortOpenResult*)>;

// An opener whose ports write every event to `trace`; opens through `open`.
PortOpener tracedOpener(std::shared_ptr<PortTrace> trace, PortOpener open);

// One event of a trace, as the replay needs it.
struct TraceEvent {
    enum class Kind { open, clear, purge, write, read, close, other };
    int64_t ms = 0;
    Kind kind = Kind::other;
    size_t requested = 0;        // write, read
    bool failed = false;         // the call failed
    bool hungUp = false;         // it failed because the device went away
    std::vector<uint8_t> bytes;  // what moved
};

// Bytes as the trace and the simulator's log show them: "81 00 AA".
std::string hexBytes(const uint8_t* data, size_t n);

// Reads a trace line; none for a comment, an empty or a malformed line.
std::optional<TraceEvent> parseTraceLine(const std::string& line);

}  // namespace vantrel
