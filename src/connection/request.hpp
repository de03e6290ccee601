#pragma once

#include <string>
#include <string_view>

#include "cli/search_options.hpp"

namespace nuvra {

// `text` for a query-string value: unreserved bytes (A-Z a-z 0-9 - . _ ~) stay, a space becomes
// "%20", every other byte "%XX" in upper-case hexadecimal.
std::string percent_encode(std::string_view text);

// The request target of a search: "/search?q=...&k=...&format=..." and a parameter for every
// option that differs from the server's defaults. Colour and decoration are asked off when
// standard output does not show them.
std::string build_search_target(const SearchOptions& options, bool stdout_colour,
                                bool stdout_decoration);

// The whole HTTP/1.0 request for `target`.
std::string format_request(std::string_view target);

}  // namespace nuvra
