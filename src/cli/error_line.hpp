#pragma once

#include <string>
#include <string_view>

#include "presentation/palette.hpp"

namespace nuvra {

// "{accent}Error:{reset} {message}\n".
std::string format_error_line(const Palette& styles, std::string_view message);

// Writes the error line to standard error. A standard error that cannot be written is ignored:
// there is nowhere left to report it.
void report_error(const Palette& styles, std::string_view message);

}  // namespace nuvra
