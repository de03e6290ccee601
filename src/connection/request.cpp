/*
 * Turns a search request into the text of an HTTP GET. The target opens with query, result count
 * and format, and further parameters follow only where a setting departs from its default. Free
 * text passes through percent_encode on the way in, and format_request then wraps the finished
 * target as it stands.
 */
#include "connection/request.hpp"

namespace nuvra {

std::string percent_encode(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string encoded;
    // Three output bytes per input byte is the worst case, so the string does not grow again.
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // break the table index below.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            // The high half comes first: a space, 0x20, gives "%20", and 0xC3 gives "%C3".
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string build_search_target(const SearchRequest& request, bool stdout_colour,
                                bool stdout_decoration) {
    std::string target = "/search?q=" + percent_encode(request.query);
    target += "&k=" + std::to_string(request.top_k);
    target += request.json ? "&format=json" : "&format=text";
    if (!stdout_colour) {
        target += "&color=false";
    }
    if (!stdout_decoration) {
        target += "&decorate=false";
    }
    // mode and fusion are encoded like every other value, so that no argument can add
    // parameters or break the request line; every documented value encodes to itself.
    if (request.mode != "auto") {
        target += "&mode=" + percent_encode(request.mode);
    }
    if (request.summary) {
        target += "&summary=true";
    }
    if (request.mid) {
        target += "&mid=true";
    }
    if (request.no_expand) {
        target += "&expand=false";
    }
    if (request.no_rerank) {
        target += "&rerank=false";
    }
    if (request.fusion != "cc") {
        target += "&fusion=" + percent_encode(request.fusion);
    }
    if (request.no_late_interaction) {
        target += "&late-interaction=false";
    }
    // An empty pattern is left out just like an absent one.
    if (request.pattern && !request.pattern->empty()) {
        target += "&regex=" + percent_encode(*request.pattern);
    }
    if (request.max_matches != 0) {
        target += "&maxMatches=" + std::to_string(request.max_matches);
    }
    if (request.context_lines != 0) {
        target += "&contextLines=" + std::to_string(request.context_lines);
    }
    if (request.fixed_strings) {
        target += "&fixedString=true";
    }
    // Unlike the pattern, an empty type filter is still sent, as "&type=".
    if (request.type_filter) {
        target += "&type=" + percent_encode(*request.type_filter);
    }
    // The parameter is repeated for each glob, in command-line order.
    for (const std::string& glob : request.globs) {
        target += "&glob=" + percent_encode(glob);
    }
    return target;
}

// The target must already be encoded, since a space or line break in it would split the request
// line.
std::string format_request(std::string_view target) {
    std::string request = "GET ";
    request += target;
    request += " HTTP/1.0\r\nHost: l\r\n\r\n";
    return request;
}

}  // namespace nuvra
