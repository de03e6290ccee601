#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "system/error.hpp"

namespace nuvra {

// Every receive of an exchange goes into one buffer of this size.
inline constexpr std::size_t receive_buffer_size = 16384;

// How an exchange that ran to the server's close ended.
enum class Response {
    complete,  // the head ended and the body, possibly empty, was copied
    missing,   // the server closed the connection before the end of the head
};

// Sends one GET request for `target` to the server at `socket_path` and copies the body of the
// answer to `out_fd` as it arrives, line-buffered, until the server closes the connection. The
// head is skipped unread: the body is copied whatever the status. Nothing is sent to a server
// run by another user. Every received byte is written, also when the exchange fails.
Result<Response> exchange(const std::string& socket_path, std::string_view target, int out_fd);

}  // namespace nuvra
