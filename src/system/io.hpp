#pragma once

#include <sys/uio.h>

#include <span>
#include <string_view>

#include "system/error.hpp"

namespace nuvra {

// The one write loop, for files, pipes and sockets alike (the broken-pipe signal is ignored for
// the whole run, so a closed reader is an EPIPE error here, never a signal).

// Writes every byte of `data` to `fd`, going on after partial writes and interrupted calls.
Result<void> write_all(int fd, std::string_view data);

// Writes every byte of `parts`, in order, to `fd` with as few system calls as the descriptor
// allows: one writev when it takes everything. `parts` is consumed (advanced) as it goes.
Result<void> writev_all(int fd, std::span<iovec> parts);

}  // namespace nuvra
