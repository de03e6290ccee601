#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// What one search asks the server for. Texts are the arguments' own bytes, unchecked.
struct SearchRequest {
    std::string query;
    std::uint32_t top_k = 10;
    bool json = false;
    std::string mode = "auto";
    bool summary = false;
    bool mid = false;
    bool no_expand = false;
    bool no_rerank = false;
    std::string fusion = "cc";
    bool no_late_interaction = false;
    std::optional<std::string> pattern;  // the regular expression, when the search has one
    std::uint32_t max_matches = 0;       // 0: not given
    std::uint32_t context_lines = 0;     // 0: not given
    bool fixed_strings = false;
    std::optional<std::string> type_filter;
    std::vector<std::string> globs;
};

// `text` for a query-string value: unreserved bytes (A-Z a-z 0-9 - . _ ~) stay, a space becomes
// "%20", every other byte "%XX" in upper-case hexadecimal.
std::string percent_encode(std::string_view text);

// The request target of a search: "/search?q=...&k=...&format=..." and a parameter for every
// option that differs from the server's defaults. Colour and decoration are asked off when
// standard output does not show them.
std::string build_search_target(const SearchRequest& request, bool stdout_colour,
                                bool stdout_decoration);

// The whole HTTP/1.0 request for `target`.
std::string format_request(std::string_view target);

}  // namespace nuvra
