#pragma once

#include <string>

#include "cli/search_options.hpp"
#include "presentation/decoration.hpp"
#include "presentation/palette.hpp"

namespace nuvra {

// The text at the right of the banner: the quoted query, preceded by the mode in brackets
// unless the mode is exactly "auto".
std::string banner_caption(const SearchOptions& options);

// The banner's three lines, each ending in a line feed: an empty line and the two glyph rows,
// the caption right-aligned in a 32-column field after the second.
std::string format_banner(const SearchOptions& options, const Palette& styles);

// Writes the banner where the decision says, coloured by the decision's own colour switch.
// A terminal device that cannot be opened or written means no banner, never an error.
void print_banner(const SearchOptions& options, const DecorationDecision& decision);

}  // namespace nuvra
