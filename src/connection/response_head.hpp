#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuvra {

// Finds the end of an HTTP response head, the first CR LF CR LF of the stream, however the
// stream is split into chunks.
class ResponseHeadScanner {
  public:
    // Scans the next chunk of the stream. Returns the offset in `chunk` where the body begins
    // once the head ends inside it; nothing while the head goes on.
    std::optional<std::size_t> scan(std::string_view chunk);

    bool head_seen() const { return matched_ == terminator_.size(); }

  private:
    static constexpr std::string_view terminator_ = "\r\n\r\n";
    std::size_t matched_ = 0;  // bytes of the terminator seen at the end of the stream so far
};

}  // namespace nuvra
