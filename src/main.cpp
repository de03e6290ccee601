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
#include "cli/run_header.hpp"
#include "cli/search_request.hpp"
#include "connection/exchange.hpp"
#include "connection/request.hpp"
#include "connection/socket_path.hpp"
#include "connection/stop_server.hpp"
#include "lifecycle/server_launch.hpp"
#include "presentation/banner.hpp"
#include "presentation/decoration.hpp"
#include "presentation/palette.hpp"
#include "system/io.hpp"

namespace nuvra {
namespace {

// "Stopping server..." on standard output, in the accent colour when `colour` is on. A standard
// output that cannot be written is left for the stop's own exchange to report.
void print_stop_notice(bool colour) {
    const Palette& styles = select_palette(colour);
    std::string notice;
    notice.append(styles.accent).append("Stopping server...").append(styles.reset) += '\n';
    (void)write_all(STDOUT_FILENO, notice);
}

// Runs one invocation and returns its exit status: 0 for a completed search, a delivered stop
// or a help screen that no error caused; 1 for every error.
int run(std::span<const std::string> argv) {
    const std::string name = program_name(argv);
    // Error lines are styled when standard output would be, before any option is known.
    const bool error_colour = stdout_colour(decide_decoration(false, false, false));
    const Palette& error_styles = select_palette(error_colour);

    // Every failure of the run ends here: its report on standard error, exit status 1.
    const auto exit_status = [&](const Result<void>& outcome) {
        if (outcome) {
            return 0;
        }
        report_error(error_styles, outcome.error());
        return 1;
    };

    auto parsed = parse_arguments(argv.empty() ? argv : argv.subspan(1));
    if (!parsed.ok()) {
        report_error(error_styles, parsed.error());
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
        const auto socket_path = resolve_socket_path();
        if (!socket_path) {
            return exit_status(Error{"No server running (socket not found)"});
        }
        print_stop_notice(stdout_colour(decision));
        return exit_status(request_stop(*socket_path, STDOUT_FILENO));
    }
    if (!options.query || options.query->empty()) {
        return show_help();
    }
    if (options.verbose) {
        print_run_header(options, stdout_colour(decision));
    }

    auto socket_path = resolve_socket_path();
    if (!socket_path) {
        auto started = start_server();
        if (!started.ok()) {
            return exit_status(started.error());
        }
        socket_path = std::move(started.value());
    }
    const std::string target = build_search_target(
        search_request_of(options), stdout_colour(decision), stdout_decoration(decision));
    if (decision.banner) {
        print_banner(banner_caption(options.mode, options.query.value_or("")), decision);
    }
    auto response = exchange(*socket_path, target, STDOUT_FILENO);
    if (!response) {
        return exit_status(response.error());
    }
    if (response.value() == Response::missing) {
        return exit_status(Error{"Server closed the connection without a response"});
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
