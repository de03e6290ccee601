#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace nuvra {

// A failure on its way to the one place that turns it into an error report: a styled error
// line with `message`, then `detail` unstyled.
struct Error {
    std::string message;
    std::string detail{};  // further lines of the same report, each ending in a line feed

    // The same error with its message placed in `context`: "{context}: {message}".
    Error in_context(std::string_view context) && {
        message.insert(0, std::string(context) + ": ");
        return std::move(*this);
    }
};

// "{strerror} (os error {n})", the description of a failed system call.
Error os_error(int errnum);

// The error of the failed system call that just set errno.
Error last_os_error();

// A value or the error that prevented it. Its truth is success.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

    // The same result, a failure's message placed in `context` ("Failed to start server").
    Result with_context(std::string_view context) && {
        if (!ok()) {
            return std::get<1>(std::move(state_)).in_context(context);
        }
        return std::move(*this);
    }

  private:
    std::variant<T, Error> state_;
};

// Success without a value, or the error that ended an operation. Its truth is success.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

    // The same result, a failure's message placed in `context`.
    Result with_context(std::string_view context) && {
        if (!ok()) {
            return std::move(*error_).in_context(context);
        }
        return {};
    }

  private:
    std::optional<Error> error_;
};

// The success of an operation without a value.
inline Result<void> success() {
    return {};
}

}  // namespace nuvra
