#include "connection/stop_server.hpp"

#include <unistd.h>

#include "connection/exchange.hpp"
#include "connection/socket_path.hpp"
#include "presentation/palette.hpp"
#include "system/io.hpp"

namespace nuvra {

Status stop_server(bool stdout_colour) {
    const auto socket_path = resolve_socket_path();
    if (!socket_path) {
        return Error{"No server running (socket not found)"};
    }
    const Palette& styles = select_palette(stdout_colour);
    std::string notice;
    notice.append(styles.accent).append("Stopping server...").append(styles.reset) += '\n';
    (void)write_all(STDOUT_FILENO, notice);
    auto result = exchange(*socket_path, "/stop", STDOUT_FILENO);
    if (!result.ok()) {
        return result.error();
    }
    return std::nullopt;
}

}  // namespace nuvra
