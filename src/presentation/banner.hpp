#pragma once

#include <string>

#include <string_view>

#include "presentation/decoration.hpp"
#include "presentation/palette.hpp"

namespace nuvra {

// The text at the right of the banner: the quoted query, preceded by the mode in brackets
// unless the mode is exactly "auto".
std::string banner_caption(std::string_view mode, std::string_view query);

// The banner's three lines, each ending in a line feed: an empty line and the two glyph rows,
// `caption` right-aligned in a 32-column field after the second.
std::string format_banner(std::string_view caption, const Palette& styles);

// Writes the banner with `caption` where the decision says, coloured by the decision's own
// colour switch. A terminal device that cannot be opened or written means no banner, never an
// error.
void print_banner(std::string_view caption, const DecorationDecision& decision);

}  // namespace nuvra
