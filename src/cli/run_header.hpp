#pragma once

#include <string>

#include "cli/search_options.hpp"
#include "presentation/palette.hpp"

namespace nuvra {

// The run's settings, one labelled line each, then an empty line.
std::string format_run_header(const SearchOptions& options, const Palette& styles);

// Writes the run header to standard output. A standard output that cannot be written (a
// closed pipe) is left for the answer's copy to report.
void print_run_header(const SearchOptions& options, bool stdout_colour);

}  // namespace nuvra
