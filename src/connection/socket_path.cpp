/*
 * Gives each project root a repeatable socket path, then tests whether it is live. The root is
 * hashed into a name under /tmp unless the environment supplies a path outright. A file at that
 * path is not enough, since a connection must succeed too.
 */
#include "connection/socket_path.hpp"

#include "connection/project_root.hpp"
#include "connection/unix_socket.hpp"
#include "system/environment.hpp"
#include "system/path.hpp"
#include "system/utf8.hpp"

namespace nuvra {

std::uint64_t fnv1a_64(std::string_view data) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : data) {
        // Without the cast, a negative char would sign-extend and flip the upper 56 bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string socket_path_for_root(std::string_view root) {
    constexpr std::string_view digits = "0123456789abcdef";
    const std::uint64_t hash = fnv1a_64(to_utf8_lossy(root));
    std::string hex(16, '0');
    for (int i = 0; i < 16; ++i) {
        // Fills from the right: hash 0x1f puts 'f' at index 15 and '1' at 14, with leading zeros
        // kept.
        hex[static_cast<std::size_t>(15 - i)] = digits[(hash >> (4 * i)) & 0xF];
    }
    return "/tmp/nuvra-search-" + hex + ".sock";
}

std::string project_socket_path() {
    if (auto configured = env_setting("NUVRA_SEARCH_SOCKET_PATH")) {
        return std::move(*configured);
    }
    return socket_path_for_root(find_project_root());
}

namespace {

// Whether a server accepts connections at `path`. The probe closes the connection without
// sending anything.
bool server_answers(const std::string& path) {
    return path_exists(path) && connect_unix_socket(path).ok();
}

}  // namespace

std::optional<std::string> resolve_socket_path() {
    std::string path = project_socket_path();
    if (!server_answers(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace nuvra
