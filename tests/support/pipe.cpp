/*
 * Puts both raw descriptors into owners; pipe2 sets close-on-exec at creation, leaving no gap for
 * another exec.
 */
#include "support/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace nuvra::testing {

std::array<UniqueFd, 2> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace nuvra::testing
