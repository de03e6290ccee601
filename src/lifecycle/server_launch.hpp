#pragma once

#include <string>

#include "system/error.hpp"

namespace nuvra {

// Starts the project's server in the background ("node" with the start script and "--serve")
// and waits until it accepts connections. Returns the socket path it answers on. The server is
// never waited for or signalled: it outlives the run and serves the next ones.
Result<std::string> start_server();

}  // namespace nuvra
