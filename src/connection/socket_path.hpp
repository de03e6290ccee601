#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

// FNV-1a, 64 bits, over the bytes of `data`.
std::uint64_t fnv1a_64(std::string_view data);

// "/tmp/nuvra-search-{16 hex digits}.sock" for the project `root`, hashed as UTF-8 text with
// every ill-formed sequence replaced by U+FFFD.
std::string socket_path_for_root(std::string_view root);

// Where the project's server listens: NUVRA_SEARCH_SOCKET_PATH when set, else the path derived
// from the project root.
std::string project_socket_path();

// The project's socket path when a server accepts a connection there right now; nothing
// otherwise. Never reports an error.
std::optional<std::string> resolve_socket_path();

}  // namespace nuvra
