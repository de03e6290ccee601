#pragma once

#include <string>
#include <string_view>

#include "presentation/palette.hpp"

namespace nuvra {

// The help screen: usage, options, the decoration note and examples, headed by the glyph rows
// when `decoration` is on.
std::string format_help(std::string_view program_name, const Palette& styles, bool decoration);

// Writes the help screen to standard output. A closed standard output is ignored: the exit
// status is the caller's.
void print_help(std::string_view program_name, const Palette& styles, bool decoration);

}  // namespace nuvra
