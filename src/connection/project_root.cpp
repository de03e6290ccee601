#include "connection/project_root.hpp"

#include "system/environment.hpp"
#include "system/path.hpp"

namespace nuvra {
namespace {

// The canonical form of `path`; when it cannot be resolved, an absolute `path` unchanged, or a
// relative one joined to the working directory without normalising. Never fails.
std::string absolutize(const std::string& path) {
    if (auto canonical = real_path(path)) {
        return *canonical;
    }
    if (path.starts_with('/')) {
        return path;
    }
    const auto cwd = current_directory();
    return cwd ? join_path(*cwd, path) : path;
}

}  // namespace

std::string find_project_root() {
    const auto configured = env_setting("NUVRA_SEARCH_PROJECT_ROOT");
    const std::string start =
        absolutize(configured ? *configured : current_directory().value_or("."));
    std::string candidate = start;
    for (;;) {
        if (path_exists(join_path(candidate, ".nuvra-search"))) {
            return candidate;
        }
        auto parent = parent_path(candidate);
        if (!parent || *parent == candidate) {
            return start;
        }
        candidate = std::move(*parent);
    }
}

}  // namespace nuvra
