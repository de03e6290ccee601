#pragma once

#include <string>
#include <string_view>

#include "presentation/palette.hpp"
#include "system/error.hpp"

namespace nuvra {

// Writes the error's report to standard error: its error line, then its detail unstyled. A
// standard error that cannot be written is ignored: there is nowhere left to report it.
void report_error(const Palette& styles, const Error& error);

}  // namespace nuvra
