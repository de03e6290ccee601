#pragma once

#include <span>
#include <string>

namespace nuvra {

// The name the program presents itself under: the final component of the invocation path,
// ignoring trailing "/" and "." components; empty when that path has no final name, and
// "nuvra-search" when there is no argument at all.
std::string program_name(std::span<const std::string> argv);

}  // namespace nuvra
