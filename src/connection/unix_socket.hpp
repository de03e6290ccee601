#pragma once

#include <string>

#include "system/error.hpp"
#include "system/unique_fd.hpp"

namespace nuvra {

// The longest path a Unix socket address holds, its terminating NUL excluded.
inline constexpr std::size_t max_socket_path_length = 107;

// A close-on-exec stream socket connected to the Unix socket at `path`. A path that is too
// long or holds a NUL byte is never tried.
Result<UniqueFd> connect_unix_socket(const std::string& path);

}  // namespace nuvra
