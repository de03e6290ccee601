/*
 * Reads settings from the environment and normalises them for comparison. env_setting lets only
 * valid UTF-8 through, which the decoding in fold_setting relies on, and env_flag chains the two
 * by way of is_truthy.
 */
#include "system/environment.hpp"

#include <cstdlib>

#include "system/utf8.hpp"

namespace nuvra {
namespace {

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string fold_setting(std::string_view text) {
    // Text that is all white space becomes empty here, and the second loop is then skipped.
    while (!text.empty()) {
        const auto [c, length] = decode_first(text);
        if (!is_white_space(c)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const auto [c, length] = decode_last(text);
        if (!is_white_space(c)) {
            break;
        }
        text.remove_suffix(length);
    }
    std::string lowered(text);
    // Bytes of multi-byte sequences are 0x80 or above, so this byte-wise pass leaves them intact.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::optional<std::string> env_setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

bool is_truthy(std::string_view value) {
    const std::string v = fold_setting(value);
    // " Off " folds to "off" and is false, while "2" or "disabled" is true.
    return !(v.empty() || v == "0" || v == "no" || v == "off" || v == "false");
}

bool env_flag(const char* name) {
    // An empty value is false either way.
    const auto value = env_setting(name);
    return value && is_truthy(*value);
}

}  // namespace nuvra
