#pragma once
// How a step outside the worker says whether it succeeded: loading a firmware file, reading the
// trusted keys, checking a port name, the options or a site list. A failure carries the code the
// program ends with for it (the command line's exit status, or a job's error code) and the
// message shown for it; success carries neither. Exceptions stay inside the worker.
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace vantrel {

class [[nodiscard]] Status {
  public:
    Status() = default;  // success
    static Status success() { return {}; }
    // `code` is never 0: 0 is success.
    static Status failure(int code, std::string message) {
        assert(code != 0);
        return Status(code, std::move(message));
    }

    bool ok() const { return code_ == 0; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
    int code_ = 0;
    std::string message_;
};

// A value, or the Status that says why there is none.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}         // NOLINT: a value converts to its result
    Result(Status failed) : status_(std::move(failed)) {  // NOLINT: so does a failure
        assert(!status_.ok());
    }

    bool ok() const { return value_.has_value(); }
    const Status& status() const { return status_; }
    T& value() & {
        assert(ok());
        return *value_;
    }
    const T& value() const& {
        assert(ok());
        return *value_;
    }
    T&& value() && {
        assert(ok());
        return std::move(*value_);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace vantrel
