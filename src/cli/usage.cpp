/*
 * Composes the two usage lines around the given program name and writes them with one call.
 */
#include "cli/usage.hpp"

#include <unistd.h>

#include <string>

#include "system/io.hpp"

namespace nuvra {

void print_usage(std::string_view program_name) {
    std::string text = "Usage: ";
    // The seven spaces match the width of "Usage: ".
    text.append(program_name).append(" \"query\" [options]\n       ");
    text.append(program_name).append(" grep \"pattern\" [options]\n");
    (void)write_all(STDOUT_FILENO, text);
}

}  // namespace nuvra
