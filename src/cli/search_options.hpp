/*
 * Holds one run's settings as plain values; the initialisers are the defaults that stay in force
 * when an option is not given.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvra {

// One parsed invocation. Texts are the arguments' own bytes, unchecked.
struct SearchOptions {
    // Absent is not the same as empty: parse_arguments takes a positional argument only while this
    // is absent, so an empty first one still counts.
    std::optional<std::string> query;
    std::string mode = "auto";
    std::uint32_t top_k = 10;
    std::string fusion = "cc";
    std::optional<std::string> regex;
    std::optional<std::string> type_filter;
    std::uint32_t context_lines = 0;  // 0: not given
    std::uint32_t max_matches = 0;    // 0: not given
    bool fixed_strings = false;
    std::vector<std::string> globs;
    bool json = false;
    bool plain = false;
    bool summary = false;
    bool mid = false;
    bool no_banner = false;
    bool no_expand = false;
    bool no_rerank = false;
    bool no_late_interaction = false;
    bool stop = false;
    bool verbose = false;
    bool help = false;
    bool grep = false;

    // Compares member by member, fields added later included.
    bool operator==(const SearchOptions&) const = default;
};

}  // namespace nuvra
