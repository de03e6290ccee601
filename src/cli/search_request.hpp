#pragma once

#include "cli/search_options.hpp"
#include "connection/request.hpp"

namespace nuvra {

// The request that the parsed command line asks for. In the grep sub-mode the query is the
// pattern unless -e gave one, even an empty one.
SearchRequest search_request_of(const SearchOptions& options);

}  // namespace nuvra
