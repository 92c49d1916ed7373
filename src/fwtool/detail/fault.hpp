#pragma once
// For the .cpp files of src/fwtool only. A reader or check stops at the first fault by throwing
// Fault; the public function that began it returns it as a Status (code kFwFailure). It never
// leaves this folder's functions.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "fwtool/input.hpp"
#include "link/status.hpp"

namespace vantrel::fwtool::detail {

class Fault : public std::runtime_error {
    using runtime_error::runtime_error;
};

// `run()`'s value, or the Fault it threw as a failing Status.
template <typename Run>
auto asResult(Run&& run) -> Result<std::invoke_result_t<Run>> {
    try {
        return std::forward<Run>(run)();
    } catch (const Fault& fault) {
        return Status::failure(kFwFailure, fault.what());
    }
}

template <typename Run>
Status asStatus(Run&& run) {
    try {
        std::forward<Run>(run)();
        return {};
    } catch (const Fault& fault) {
        return Status::failure(kFwFailure, fault.what());
    }
}

// A failing Status thrown on as a Fault, for code that goes on past a public function's answer.
inline void throwIfFailed(const Status& status) {
    if (!status.ok()) throw Fault(status.message());
}
template <typename T>
T valueOrThrow(Result<T> result) {
    throwIfFailed(result.status());
    return std::move(result).value();
}

}  // namespace vantrel::fwtool::detail
