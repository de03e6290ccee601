#include "connection/response_head.hpp"

namespace nuvra {

std::optional<std::size_t> ResponseHeadScanner::scan(std::string_view chunk) {
    for (std::size_t i = 0; i < chunk.size() && !head_seen(); ++i) {
        if (chunk[i] == terminator_[matched_]) {
            ++matched_;
            if (head_seen()) {
                return i + 1;
            }
        } else {
            // A CR that breaks a partial match may itself start the terminator.
            matched_ = chunk[i] == '\r' ? 1 : 0;
        }
    }
    return std::nullopt;
}

}  // namespace nuvra
