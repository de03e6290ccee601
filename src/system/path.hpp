#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

// Paths are byte strings; no text encoding is assumed.

// `base` joined with the relative `part`: `part` alone when `base` is empty, no doubled "/".
std::string join_path(std::string_view base, std::string_view part);

// `path` without its last component, computed lexically; a trailing "/" is not a component.
// "/" and the empty path have no parent; a single relative component has the empty path.
std::optional<std::string> parent_path(std::string_view path);

// The final name of `path`, ignoring trailing "/"; empty for "/" and the empty path.
std::string_view last_component(std::string_view path);

// Whether the status of `path` can be read, following symbolic links.
bool path_exists(const std::string& path);

// The canonical absolute form of an existing `path`, every link, "." and ".." resolved.
std::optional<std::string> real_path(const std::string& path);

// The target of the symbolic link at `path`.
std::optional<std::string> read_link(const std::string& path);

// The process's working directory, when it can be determined.
std::optional<std::string> current_directory();

}  // namespace nuvra
