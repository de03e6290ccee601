#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "system/error.hpp"

namespace nuvra {

// Line-buffered copying to a descriptor, whatever the descriptor is: every complete line goes
// out as soon as it has arrived, and each chunk costs at most one write. The partial line kept
// back is bounded by `capacity`; a longer line goes out in pieces.
class LineBufferedOutput {
  public:
    LineBufferedOutput(int fd, std::size_t capacity);

    // Writes the kept partial line and `chunk` up to its last line feed in one call; keeps the
    // rest when it fits.
    Result<void> write(std::string_view chunk);

    // Writes whatever is kept.
    Result<void> flush();

  private:
    int fd_;
    std::size_t capacity_;
    std::string pending_;  // a partial line, never longer than capacity_
};

}  // namespace nuvra
