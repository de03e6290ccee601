#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/error.hpp"

namespace nuvra {

// A place where the server's start script was looked for and not used.
struct TriedCandidate {
    std::string path;            // as tried: raw bytes, not canonicalised
    bool foreign_owner = false;  // it exists but belongs to another user
};

// The start script "core/start-server.js": the first that exists of NUVRA_SEARCH_SERVER_ENTRY,
// the working directory, the "node_modules/nuvra-search" package of the working directory and
// each of its ancestors, and the directories from the executable's own upwards. Returned in
// canonical form as UTF-8 text. A candidate other than the override that belongs to another
// user (neither this user nor root) is not used: anyone can plant a script under /tmp.
struct EntrySearch {
    std::optional<std::string> entry;
    std::vector<TriedCandidate> tried;  // in the order tried; discarded once found
};
EntrySearch search_server_entry();

// The report for a search that found nothing: the error line's message, then the tried list
// and the override hint.
Error missing_entry_error(const std::vector<TriedCandidate>& tried);

}  // namespace nuvra
