/*
 * Works on paths in two ways. Joining, taking the parent and taking the last component look at the
 * text alone, so they also serve paths that do not exist. The other functions ask the system and
 * report a failure as false or an empty optional, without the reason.
 */
#include "system/path.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace nuvra {
namespace {

// Stops at one character, so "//" becomes "/" and the root never shrinks to the empty path.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view part) {
    std::string joined(base);
    if (!joined.empty() && joined.back() != '/') {
        joined += '/';
    }
    joined += part;
    return joined;
}

std::optional<std::string> parent_path(std::string_view path) {
    path = without_trailing_slashes(path);
    if (path.empty() || path == "/") {
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    // The slash is kept in the cut so that "/a" gives "/" and not an empty path; trimming then
    // turns the "a//" of "a//b" into "a".
    const std::string_view parent = without_trailing_slashes(path.substr(0, slash + 1));
    return std::string(parent);
}

std::string_view last_component(std::string_view path) {
    path = without_trailing_slashes(path);
    if (path == "/") {
        return {};
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool path_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::string> real_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::optional<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink cuts a long target silently and adds no terminator. Only a length below the
        // buffer size proves the target is whole; one of exactly 256 bytes is read again with 512.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::optional<std::string> current_directory() {
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        return std::nullopt;
    }
    return std::string(cwd.get());
}

}  // namespace nuvra
