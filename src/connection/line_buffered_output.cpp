#include "connection/line_buffered_output.hpp"

#include <array>
#include <cstring>

#include "system/io.hpp"

namespace nuvra {

LineBufferedOutput::LineBufferedOutput(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity) {
    pending_.reserve(capacity);
}

Result<void> LineBufferedOutput::write(std::string_view chunk) {
    // memrchr is vectorised; a byte loop would cost more than the copy itself on large bodies.
    const void* last_newline = ::memrchr(chunk.data(), '\n', chunk.size());
    std::string_view now;   // goes out with the pending bytes in this call
    std::string_view rest;  // kept when it fits
    if (last_newline != nullptr) {
        const auto line_end =
            static_cast<std::size_t>(static_cast<const char*>(last_newline) - chunk.data()) + 1;
        now = chunk.substr(0, line_end);
        rest = chunk.substr(line_end);
    } else if (pending_.size() + chunk.size() > capacity_) {
        now = chunk;
    } else {
        rest = chunk;
    }
    if (!now.empty()) {
        std::array<iovec, 2> parts{
            {{pending_.data(), pending_.size()}, {const_cast<char*>(now.data()), now.size()}}};
        auto written = writev_all(fd_, parts);
        pending_.clear();
        if (!written) {
            return written;
        }
    }
    if (rest.size() > capacity_) {
        return write_all(fd_, rest);
    }
    pending_ += rest;
    return success();
}

Result<void> LineBufferedOutput::flush() {
    auto written = write_all(fd_, pending_);
    pending_.clear();
    return written;
}

}  // namespace nuvra
