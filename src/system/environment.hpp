#pragma once

#include <optional>
#include <string>

namespace nuvra {

// The value of the environment variable `name` when it is set, not empty and valid UTF-8;
// nothing otherwise. Read afresh on every call.
std::optional<std::string> env_setting(const char* name);

}  // namespace nuvra
