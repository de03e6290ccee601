#pragma once

#include <chrono>
#include <string>

#include "system/error.hpp"

namespace nuvra {

// The readiness wait: this many probes, each after this pause on the monotonic clock.
inline constexpr int readiness_probes = 50;
inline constexpr std::chrono::milliseconds readiness_pause{100};

// Starts the project's server in the background ("node" with the start script and "--serve")
// and waits until it accepts connections. Returns the socket path it answers on. The server is
// never waited for or signalled: it outlives the run and serves the next ones.
Result<std::string> start_server();

}  // namespace nuvra
