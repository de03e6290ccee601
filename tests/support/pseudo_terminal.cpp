/*
 * Opens a pseudo-terminal pair and collects what is written to it. The slave can be opened only
 * after grantpt and unlockpt, and raw mode keeps "\n" from arriving as "\r\n".
 */
#include "support/pseudo_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace nuvra::testing {

// O_NOCTTY keeps the test program from taking this as its own controlling terminal.
PseudoTerminal::PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_path_ = ::ptsname(master_.get());
    slave_.reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (!slave_ || ::tcgetattr(slave_.get(), &mode) != 0) {
        throw std::runtime_error("cannot open " + slave_path_);
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(slave_.get(), TCSANOW, &mode);
}

std::string PseudoTerminal::drain() {
    std::string bytes;
    pollfd ready{master_.get(), POLLIN, 0};
    // The zero timeout takes only what has already arrived, so drain belongs after the child has
    // ended.
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace nuvra::testing
