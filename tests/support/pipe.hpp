#pragma once

#include <array>

#include "system/unique_fd.hpp"

namespace nuvra::testing {

// A pipe, close-on-exec: [0] the reading end, [1] the writing end. Throws when none can be made.
std::array<UniqueFd, 2> make_pipe();

}  // namespace nuvra::testing
