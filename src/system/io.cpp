/*
 * Writes whole buffers to a descriptor: write_all wraps its data as one part and hands it to
 * writev_all, which repeats the system call until no part is left.
 */
#include "system/io.hpp"

#include <unistd.h>

#include <cerrno>

namespace nuvra {

Result<void> write_all(int fd, std::string_view data) {
    iovec part{const_cast<char*>(data.data()), data.size()};
    return writev_all(fd, std::span<iovec>(&part, 1));
}

Result<void> writev_all(int fd, std::span<iovec> parts) {
    // Leading empty parts go first, so input without bytes succeeds with no system call. Otherwise
    // writev would return 0, which counts as a failure below.
    while (!parts.empty() && parts.front().iov_len == 0) {
        parts = parts.subspan(1);
    }
    while (!parts.empty()) {
        const ssize_t written = ::writev(fd, parts.data(), static_cast<int>(parts.size()));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_os_error();
        }
        if (written == 0) {
            return Error{"failed to write whole buffer"};
        }
        auto remaining = static_cast<std::size_t>(written);
        // With parts of 3 and 5 bytes and 4 written, the first part is dropped and the second
        // resumes at its byte 1 with 4 bytes left.
        while (!parts.empty() && remaining >= parts.front().iov_len) {
            remaining -= parts.front().iov_len;
            parts = parts.subspan(1);
        }
        if (remaining > 0) {
            parts.front().iov_base = static_cast<char*>(parts.front().iov_base) + remaining;
            parts.front().iov_len -= remaining;
        }
    }
    return success();
}

}  // namespace nuvra
