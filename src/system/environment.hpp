#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

// The value of the environment variable `name` when it is set, not empty and valid UTF-8;
// nothing otherwise. Read afresh on every call.
std::optional<std::string> env_setting(const char* name);

// `text` (valid UTF-8) without leading and trailing white space, ASCII letters lower-cased: a
// setting's value as it is compared.
std::string fold_setting(std::string_view text);

// Whether a setting's value means yes: false for the empty text and for "0", "no", "off" and
// "false" (after trimming white space and lower-casing ASCII letters); true for everything else.
bool is_truthy(std::string_view value);

// is_truthy of the variable `name`; false when it is unset or not valid UTF-8.
bool env_flag(const char* name);

}  // namespace nuvra
