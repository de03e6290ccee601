/*
 * Checks the exact header text, plain and coloured, that format_run_header builds from the search
 * options.
 */
#include "cli/run_header.hpp"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// Leaves the other options at their defaults, which is where the "Top K" of 10 in the last check
// comes from.
SearchOptions search(std::string query, std::string mode = "auto") {
    SearchOptions options;
    options.query = std::move(query);
    options.mode = std::move(mode);
    return options;
}

TEST(RunHeader, ListsTheSettingsInOrder) {
    SearchOptions options = search("how does auth work", "lexical");
    options.top_k = 7;
    EXPECT_EQ(format_run_header(options, select_palette(false)),
              "Query: how does auth work\nMode: lexical\nTop K: 7\n\n");
    // Added to the same options, so the earlier lines must stay. Summary and mid each give a
    // "Format" line, while json adds none.
    options.summary = options.mid = options.no_expand = options.no_rerank =
        options.no_late_interaction = options.json = true;
    EXPECT_EQ(format_run_header(options, select_palette(false)),
              "Query: how does auth work\nMode: lexical\nTop K: 7\nFormat: summary\nFormat: mid\n"
              "Graph expansion: disabled\nReranking: disabled\nLate Interaction: disabled\n\n");
    // The colour covers the label and its colon, not the value.
    EXPECT_EQ(format_run_header(search("q"), select_palette(true)),
              "\x1b[38;5;114mQuery:\x1b[0m q\n\x1b[38;5;114mMode:\x1b[0m auto\n"
              "\x1b[38;5;114mTop K:\x1b[0m 10\n\n");
}

}  // namespace
}  // namespace nuvra
