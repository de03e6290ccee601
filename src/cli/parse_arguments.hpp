#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/search_options.hpp"
#include "system/error.hpp"

namespace nuvra {

// Reads an unsigned 32-bit decimal: an optional "+", then one or more ASCII digits.
// Anything else, or a value past 4294967295, is nothing.
std::optional<std::uint32_t> parse_number(std::string_view text);

// Turns the arguments after the program path into options. The first error ends parsing;
// its message carries no styles and no line break.
Result<SearchOptions> parse_arguments(std::span<const std::string> args);

}  // namespace nuvra
