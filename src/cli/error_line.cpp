/*
 * Builds the styled label and the message as one string, appends the error's detail and hands it
 * all to a single write_all call.
 */
#include "cli/error_line.hpp"

#include <unistd.h>

#include "system/io.hpp"

namespace nuvra {
namespace {

// "{accent}Error:{reset} {message}\n".
std::string format_error_line(const Palette& styles, std::string_view message) {
    std::string line;
    // The label, space and line feed take 8 of the 32 extra bytes.
    line.reserve(message.size() + 32);
    line += styles.accent;
    line += "Error:";
    line += styles.reset;
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

}  // namespace

void report_error(const Palette& styles, const Error& error) {
    (void)write_all(STDERR_FILENO, format_error_line(styles, error.message) + error.detail);
}

}  // namespace nuvra
