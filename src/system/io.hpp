#pragma once

#include <sys/uio.h>

#include <span>
#include <string_view>

#include "system/error.hpp"

namespace nuvra {

// Writes every byte of `data` to `fd`, going on after partial writes and interrupted calls.
Status write_all(int fd, std::string_view data);

// Writes every byte of `parts`, in order, to `fd` with as few system calls as the descriptor
// allows: one writev when it takes everything. `parts` is consumed (advanced) as it goes.
Status writev_all(int fd, std::span<iovec> parts);

}  // namespace nuvra
