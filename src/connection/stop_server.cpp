/*
 * Reduces one "/stop" exchange to success or its error, without looking at which response came
 * back.
 */
#include "connection/stop_server.hpp"

#include "connection/exchange.hpp"

namespace nuvra {

Result<void> request_stop(const std::string& socket_path, int out_fd) {
    auto response = exchange(socket_path, "/stop", out_fd);
    if (!response) {
        return response.error();
    }
    return success();
}

}  // namespace nuvra
