#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nuvra {

// A failure on its way to the one place that turns it into an error report: a styled error
// line with `message`, then `detail` unstyled.
struct Error {
    std::string message;
    std::string detail{};  // further lines of the same report, each ending in a line feed
};

// "{strerror} (os error {n})", the description of a failed system call.
Error os_error(int errnum);

// The error of the failed system call that just set errno.
Error last_os_error();

// A value or the error that prevented it.
template <typename T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

// Success, or the error that ended an operation without a value.
using Status = std::optional<Error>;

}  // namespace nuvra
