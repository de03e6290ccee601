// nuvra-search: hands a query to the project's search server and streams its answer.

#include <unistd.h>

#include <csignal>
#include <span>
#include <string>
#include <vector>

#include "cli/error_line.hpp"
#include "cli/help_screen.hpp"
#include "cli/parse_arguments.hpp"
#include "cli/program_name.hpp"
#include "connection/exchange.hpp"
#include "connection/request.hpp"
#include "connection/socket_path.hpp"
#include "connection/stop_server.hpp"
#include "presentation/banner.hpp"
#include "presentation/decoration.hpp"
#include "presentation/run_header.hpp"

namespace nuvra {
namespace {

// Runs one invocation and returns its exit status: 0 for a completed search, a delivered stop
// or a help screen that no error caused; 1 for every error.
int run(std::span<const std::string> argv) {
    const std::string name = program_name(argv);
    // Error lines are styled when standard output would be, before any option is known.
    const bool error_colour = stdout_colour(decide_decoration(false, false, false));
    const Palette& error_styles = select_palette(error_colour);

    auto parsed = parse_arguments(argv.empty() ? argv : argv.subspan(1));
    if (!parsed.ok()) {
        report_error(error_styles, parsed.error().message);
        print_help(name, error_styles, stdout_decoration(decide_decoration(false, false, false)));
        return 1;
    }
    const SearchOptions& options = parsed.value();
    const DecorationDecision decision =
        decide_decoration(options.json, options.plain, options.no_banner);

    const auto show_help = [&] {
        print_help(name, select_palette(stdout_colour(decision)), stdout_decoration(decision));
        return 0;
    };
    if (options.help) {
        return show_help();
    }
    if (options.stop) {
        return stop_server(stdout_colour(decision), error_colour);
    }
    if (!options.query || options.query->empty()) {
        return show_help();
    }
    if (options.verbose) {
        print_run_header(options, stdout_colour(decision));
    }

    const auto socket_path = resolve_socket_path();
    if (!socket_path) {
        report_error(error_styles, "No server running (socket not found)");
        return 1;
    }
    const std::string target =
        build_search_target(options, stdout_colour(decision), stdout_decoration(decision));
    if (decision.banner) {
        print_banner(options, decision);
    }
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
