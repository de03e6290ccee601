#pragma once

#include <string_view>

namespace nuvra {

// Writes the usage text to standard output.
void print_usage(std::string_view program_name);

}  // namespace nuvra
