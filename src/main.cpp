// nuvra-search: hands a query to the project's search server and streams its answer.

#include <unistd.h>

#include <csignal>
#include <span>
#include <string>
#include <vector>

#include "cli/error_line.hpp"
#include "cli/parse_arguments.hpp"
#include "cli/program_name.hpp"
#include "cli/usage.hpp"
#include "connection/exchange.hpp"
#include "connection/request.hpp"
#include "connection/socket_path.hpp"
#include "connection/stop_server.hpp"

namespace nuvra {
namespace {

// Runs one invocation and returns its exit status: 0 for a completed search, a delivered stop
// or a help screen that no error caused; 1 for every error.
int run(std::span<const std::string> argv) {
    const std::string name = program_name(argv);
    // Output stays plain until the decoration policy decides otherwise.
    const bool error_colour = false;
    const Palette& error_styles = select_palette(error_colour);

    auto parsed = parse_arguments(argv.empty() ? argv : argv.subspan(1));
    if (!parsed.ok()) {
        report_error(error_styles, parsed.error().message);
        print_usage(name);
        return 1;
    }
    const SearchOptions& options = parsed.value();
    const bool stdout_colour = false;
    const bool stdout_decoration = false;

    if (options.help) {
        print_usage(name);
        return 0;
    }
    if (options.stop) {
        return stop_server(stdout_colour, error_colour);
    }
    if (!options.query || options.query->empty()) {
        print_usage(name);
        return 0;
    }

    const auto socket_path = resolve_socket_path();
    if (!socket_path) {
        report_error(error_styles, "No server running (socket not found)");
        return 1;
    }
    const std::string target = build_search_target(options, stdout_colour, stdout_decoration);
    auto response = exchange(*socket_path, target, STDOUT_FILENO);
    if (!response.ok()) {
        report_error(error_styles, response.error().message);
        return 1;
    }
    if (response.value() == Response::missing) {
        report_error(error_styles, "Server closed the connection without a response");
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace nuvra

int main(int argc, char** argv) {
    // A write to a closed pipe or socket fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    return nuvra::run(args);
}
