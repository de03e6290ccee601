/*
 * Looks for the server's start script by trying candidate paths in a fixed order and stopping at
 * the first usable one. One Search object passes through the override, the working directory's
 * tree and the executable's tree, gathering the rejected paths as it goes. If none is usable, that
 * list becomes the body of the error report.
 */
#include "lifecycle/server_entry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "system/environment.hpp"
#include "system/path.hpp"
#include "system/utf8.hpp"

namespace nuvra {
namespace {

constexpr std::string_view script = "core/start-server.js";
constexpr std::string_view package_script = "nuvra-search/core/start-server.js";
constexpr std::string_view installed_script = "node_modules/nuvra-search/core/start-server.js";

enum class Candidate { missing, foreign, usable };

// Whether `path` exists (following links) and whose it is.
Candidate examine(const std::string& path) {
    struct stat status {};
    // Every stat failure counts as missing, including a directory that may not be searched.
    if (::stat(path.c_str(), &status) != 0) {
        return Candidate::missing;
    }
    const bool trusted = status.st_uid == ::geteuid() || status.st_uid == 0;
    return trusted ? Candidate::usable : Candidate::foreign;
}

// Collects candidates in order until one is usable.
class Search {
  public:
    // Tries `path`; true when it is the entry.
    bool try_candidate(std::string path, bool any_owner) {
        const Candidate found = examine(path);
        if (found == Candidate::usable || (found == Candidate::foreign && any_owner)) {
            // If the path cannot be made canonical, it is used as it was tried.
            result_.entry = to_utf8_lossy(real_path(path).value_or(path));
            return true;
        }
        // A foreign file is recorded with its flag, so the report can tell it from a missing one.
        result_.tried.push_back({std::move(path), found == Candidate::foreign});
        return false;
    }

    // Moves the outcome out, so call it once, after the last candidate.
    EntrySearch result() { return std::move(result_); }

  private:
    EntrySearch result_;
};

bool search_upwards_from_working_directory(Search& search) {
    const std::string cwd = current_directory().value_or(".");
    if (search.try_candidate(join_path(cwd, script), false)) {
        return true;
    }
    // From /a/b this tries /a/b/node_modules first, then /a/node_modules, and ends when
    // parent_path yields nothing. The bare script path above is tried in the working directory
    // only.
    for (std::optional<std::string> dir = cwd; dir; dir = parent_path(*dir)) {
        if (search.try_candidate(join_path(*dir, installed_script), false)) {
            return true;
        }
    }
    return false;
}

bool search_upwards_from_executable(Search& search) {
    const auto executable = read_link("/proc/self/exe");
    if (!executable) {
        return false;
    }
    for (std::optional<std::string> dir = parent_path(*executable); dir; dir = parent_path(*dir)) {
        if (search.try_candidate(join_path(*dir, script), false)) {
            return true;
        }
        // Inside a node_modules directory the package is a direct child, so the path tried must
        // not repeat "node_modules".
        if (last_component(*dir) == "node_modules" &&
            search.try_candidate(join_path(*dir, package_script), false)) {
            return true;
        }
    }
    return false;
}

}  // namespace

EntrySearch search_server_entry() {
    Search search;
    // The override is the user's own explicit choice: used whoever owns it.
    const auto configured = env_setting("NUVRA_SEARCH_SERVER_ENTRY");
    // An override that names no existing file is listed as tried, and the search goes on.
    if (configured && search.try_candidate(*configured, true)) {
        return search.result();
    }
    if (!search_upwards_from_working_directory(search)) {
        // The return value is not needed here, because the entry or the tried list is already held
        // in `search`.
        search_upwards_from_executable(search);
    }
    return search.result();
}

Error missing_entry_error(const std::vector<TriedCandidate>& tried) {
    std::string detail;
    for (const TriedCandidate& candidate : tried) {
        detail.append("  - ").append(to_utf8_lossy(candidate.path));
        detail.append(candidate.foreign_owner ? " (owned by another user, not used)\n" : "\n");
    }
    detail += "Set $NUVRA_SEARCH_SERVER_ENTRY to the path of start-server.js to override.\n";
    return Error{"Cannot find core/start-server.js. Tried:", std::move(detail)};
}

}  // namespace nuvra
