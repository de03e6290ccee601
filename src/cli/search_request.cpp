/*
 * Copies the parsed options into the request field by field, with a decision needed only for the
 * query and the pattern.
 */
#include "cli/search_request.hpp"

namespace nuvra {

// An absent query becomes empty text. With grep and no regex, the query serves twice: grep foo
// sends foo as both query and pattern.
SearchRequest search_request_of(const SearchOptions& options) {
    return SearchRequest{
        .query = options.query.value_or(""),
        .top_k = options.top_k,
        .json = options.json,
        .mode = options.mode,
        .summary = options.summary,
        .mid = options.mid,
        .no_expand = options.no_expand,
        .no_rerank = options.no_rerank,
        .fusion = options.fusion,
        .no_late_interaction = options.no_late_interaction,
        .pattern = options.regex || !options.grep ? options.regex : options.query,
        .max_matches = options.max_matches,
        .context_lines = options.context_lines,
        .fixed_strings = options.fixed_strings,
        .type_filter = options.type_filter,
        .globs = options.globs,
    };
}

}  // namespace nuvra
