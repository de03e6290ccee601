/*
 * Runs one request over a Unix socket: connect, check who runs the peer, send, then stream the
 * answer. Received bytes pass through the head scanner until it finds where the body starts; after
 * that they go directly to the line-buffered output. The owner check has to come before the send,
 * or a rejected server would already have the query.
 */
#include "connection/exchange.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "connection/line_buffered_output.hpp"
#include "connection/request.hpp"
#include "connection/response_head.hpp"
#include "connection/unix_socket.hpp"
#include "system/io.hpp"

namespace nuvra {
namespace {

// The socket path in /tmp can be squatted by any local user; only a server run by this user
// or by root may see the query and write to this terminal.
Result<void> check_server_owner(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies this uid, so the check does not rest on anything the server says.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return last_os_error();
    }
    if (peer.uid != ::geteuid() && peer.uid != 0) {
        return Error{"Server socket is owned by another user (uid " + std::to_string(peer.uid) +
                     ")"};
    }
    return success();
}

}  // namespace

Result<Response> exchange(const std::string& socket_path, std::string_view target, int out_fd) {
    auto connection = connect_unix_socket(socket_path);
    if (!connection.ok()) {
        return connection.error();
    }
    const int fd = connection.value().get();
    if (auto owner = check_server_owner(fd); !owner) {
        return owner.error();
    }
    if (auto sent = write_all(fd, format_request(target)); !sent) {
        return sent.error();
    }

    ResponseHeadScanner head;
    LineBufferedOutput output(out_fd, receive_buffer_size);
    std::array<char, receive_buffer_size> buffer;
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Taken before the flush, whose own system calls could overwrite errno.
            const Error error = last_os_error();
            (void)output.flush();
            return error;
        }
        if (received == 0) {
            if (auto flushed = output.flush(); !flushed) {
                return flushed.error();
            }
            // Tells an empty body from a connection that closed inside the head.
            return head.head_seen() ? Response::complete : Response::missing;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(received));
        if (!head.head_seen()) {
            const auto body_start = head.scan(chunk);
            // No body start means the whole chunk belonged to the head, so nothing is written yet.
            if (!body_start) {
                continue;
            }
            // One receive can hold the end of the head and the first body bytes; only the latter
            // are kept.
            chunk.remove_prefix(*body_start);
        }
        if (auto written = output.write(chunk); !written) {
            return written.error();
        }
    }
}

}  // namespace nuvra
