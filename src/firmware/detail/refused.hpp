#pragma once
// For the .cpp files of src/firmware only. Deep inside a reader a fault is thrown as Refused, so
// that the reading stops at the line where it is; the public function that began the reading
// catches it and returns it as a Status. It never leaves this folder's functions.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "firmware/refusal_codes.hpp"
#include "link/status.hpp"

namespace vantrel::detail {

class Refused : public std::runtime_error {
  public:
    Refused(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    Status status() const { return Status::failure(code_, what()); }

  private:
    int code_;
};

[[noreturn]] inline void refuseFile(const std::string& message) {
    throw Refused(kFirmwareFileRefused, message);
}

// `read()`'s value, or the Refused it threw as a failing Status.
template <typename Read>
auto asResult(Read&& read) -> Result<std::invoke_result_t<Read>> {
    try {
        return std::forward<Read>(read)();
    } catch (const Refused& refused) {
        return refused.status();
    }
}

template <typename Check>
Status asStatus(Check&& check) {
    try {
        std::forward<Check>(check)();
        return {};
    } catch (const Refused& refused) {
        return refused.status();
    }
}

// A failing Status thrown on as Refused, for a reader that calls a public function inside.
inline void throwIfFailed(const Status& status) {
    if (!status.ok()) throw Refused(status.code(), status.message());
}
template <typename T>
T valueOrThrow(Result<T> result) {
    throwIfFailed(result.status());
    return std::move(result).value();
}

}  // namespace vantrel::detail
