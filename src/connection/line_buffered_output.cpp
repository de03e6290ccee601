#include "connection/line_buffered_output.hpp"

#include <array>

#include "system/io.hpp"

namespace nuvra {

LineBufferedOutput::LineBufferedOutput(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity) {
    pending_.reserve(capacity);
}

Status LineBufferedOutput::write(std::string_view chunk) {
    const auto last_newline = chunk.rfind('\n');
    std::string_view now;   // goes out with the pending bytes in this call
    std::string_view rest;  // kept when it fits
    if (last_newline != std::string_view::npos) {
        now = chunk.substr(0, last_newline + 1);
        rest = chunk.substr(last_newline + 1);
    } else if (pending_.size() + chunk.size() > capacity_) {
        now = chunk;
    } else {
        rest = chunk;
    }
    if (!now.empty()) {
        std::array<iovec, 2> parts{{{pending_.data(), pending_.size()},
                                    {const_cast<char*>(now.data()), now.size()}}};
        Status status = writev_all(fd_, parts);
        pending_.clear();
        if (status) {
            return status;
        }
    }
    if (rest.size() > capacity_) {
        return write_all(fd_, rest);
    }
    pending_ += rest;
    return std::nullopt;
}

Status LineBufferedOutput::flush() {
    const std::string_view kept = pending_;
    Status status = write_all(fd_, kept);
    pending_.clear();
    return status;
}

}  // namespace nuvra
