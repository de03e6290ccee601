/*
 * Trims the first argument from its end until a final component is left, then returns what follows
 * its last slash.
 */
#include "cli/program_name.hpp"

#include <string_view>

namespace nuvra {

std::string program_name(std::span<const std::string> argv) {
    if (argv.empty()) {
        return "nuvra-search";
    }
    std::string_view path = argv.front();
    for (;;) {
        while (!path.empty() && path.back() == '/') {
            path.remove_suffix(1);
        }
        if (path == ".") {
            return "";
        }
        if (path.size() >= 2 && path.ends_with("/.")) {
            // Only the dot goes, leaving the slash to the next pass: "bin/tool/." becomes
            // "bin/tool/", then "bin/tool".
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") {
        return "";
    }
    return std::string(name);
}

}  // namespace nuvra
