#include "connection/stop_server.hpp"

#include <unistd.h>

#include "cli/error_line.hpp"
#include "connection/exchange.hpp"
#include "connection/socket_path.hpp"
#include "system/io.hpp"

namespace nuvra {

int stop_server(bool stdout_colour, bool error_colour) {
    const Palette& error_styles = select_palette(error_colour);
    const auto socket_path = resolve_socket_path();
    if (!socket_path) {
        report_error(error_styles, "No server running (socket not found)");
        return 1;
    }
    const Palette& styles = select_palette(stdout_colour);
    std::string notice;
    notice.append(styles.accent).append("Stopping server...").append(styles.reset) += '\n';
    (void)write_all(STDOUT_FILENO, notice);
    // A server may go down without answering: a missing response is still a delivered stop.
    auto result = exchange(*socket_path, "/stop", STDOUT_FILENO);
    if (!result.ok()) {
        report_error(error_styles, result.error().message);
        return 1;
    }
    return 0;
}

}  // namespace nuvra
