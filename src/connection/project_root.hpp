#pragma once

#include <string>

namespace nuvra {

// The project's directory: the nearest directory from the start directory upwards that holds
// an entry named ".nuvra-search", or else the start directory itself. The start directory is
// NUVRA_SEARCH_PROJECT_ROOT when set, else the working directory. Never fails.
std::string find_project_root();

}  // namespace nuvra
