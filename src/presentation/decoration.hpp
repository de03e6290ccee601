#pragma once

#include <string_view>

namespace nuvra {

// Where decorated output may go.
enum class DecorationTarget {
    stdout_stream,  // standard output
    tty,            // the controlling terminal, "/dev/tty"
    none,
};

// Whether a person is watching, and where: decided from the environment, the terminal and
// three option flags. Returned by value; nothing is cached between decisions.
struct DecorationDecision {
    DecorationTarget banner_target = DecorationTarget::none;
    bool colour = false;
    bool banner = false;

    bool operator==(const DecorationDecision&) const = default;
};

// Reads the environment and the terminal afresh and decides. `json` turns everything off.
DecorationDecision decide_decoration(bool json, bool plain, bool no_banner);

// Colour on standard output: the palette for help, error lines, notices and the run header.
constexpr bool stdout_colour(const DecorationDecision& d) {
    return d.colour && d.banner_target == DecorationTarget::stdout_stream;
}

// Banner on standard output: the glyph rows of the help screen, and decorated server output.
constexpr bool stdout_decoration(const DecorationDecision& d) {
    return d.banner && d.banner_target == DecorationTarget::stdout_stream;
}

}  // namespace nuvra
