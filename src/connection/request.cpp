#include "connection/request.hpp"

namespace nuvra {

std::string percent_encode(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string build_search_target(const SearchOptions& options, bool stdout_colour,
                                bool stdout_decoration) {
    std::string target = "/search?q=" + percent_encode(options.query.value_or(""));
    target += "&k=" + std::to_string(options.top_k);
    target += options.json ? "&format=json" : "&format=text";
    if (!stdout_colour) {
        target += "&color=false";
    }
    if (!stdout_decoration) {
        target += "&decorate=false";
    }
    // mode and fusion are encoded like every other value, so that no argument can add
    // parameters or break the request line; every documented value encodes to itself.
    if (options.mode != "auto") {
        target += "&mode=" + percent_encode(options.mode);
    }
    if (options.summary) {
        target += "&summary=true";
    }
    if (options.mid) {
        target += "&mid=true";
    }
    if (options.no_expand) {
        target += "&expand=false";
    }
    if (options.no_rerank) {
        target += "&rerank=false";
    }
    if (options.fusion != "cc") {
        target += "&fusion=" + percent_encode(options.fusion);
    }
    if (options.no_late_interaction) {
        target += "&late-interaction=false";
    }
    // In the grep sub-mode the query is the pattern unless -e gave one, even an empty one.
    const std::optional<std::string>& pattern =
        options.regex || !options.grep ? options.regex : options.query;
    if (pattern && !pattern->empty()) {
        target += "&regex=" + percent_encode(*pattern);
    }
    if (options.max_matches != 0) {
        target += "&maxMatches=" + std::to_string(options.max_matches);
    }
    if (options.context_lines != 0) {
        target += "&contextLines=" + std::to_string(options.context_lines);
    }
    if (options.fixed_strings) {
        target += "&fixedString=true";
    }
    if (options.type_filter) {
        target += "&type=" + percent_encode(*options.type_filter);
    }
    for (const std::string& glob : options.globs) {
        target += "&glob=" + percent_encode(glob);
    }
    return target;
}

std::string format_request(std::string_view target) {
    std::string request = "GET ";
    request += target;
    request += " HTTP/1.0\r\nHost: l\r\n\r\n";
    return request;
}

}  // namespace nuvra
