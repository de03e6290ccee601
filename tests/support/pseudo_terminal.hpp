#pragma once

#include <string>

#include "system/unique_fd.hpp"

namespace nuvra::testing {

// A pseudo-terminal in raw mode, so that what a child writes to it arrives at the master
// unchanged. The test keeps the slave side open too, so the master can be read after the child
// has gone.
class PseudoTerminal {
  public:
    PseudoTerminal();

    const std::string& slave_path() const { return slave_path_; }

    // Everything written to the terminal so far.
    std::string drain();

  private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string slave_path_;
};

}  // namespace nuvra::testing
