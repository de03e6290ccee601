#include "system/environment.hpp"

#include <cstdlib>

#include "system/utf8.hpp"

namespace nuvra {

std::optional<std::string> env_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace nuvra
