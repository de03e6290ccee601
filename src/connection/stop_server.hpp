#pragma once

#include <string>

#include "system/error.hpp"

namespace nuvra {

// Sends "/stop" to the server at `socket_path` and copies its answer body, if any, to
// `out_fd`. A server that closes without answering has still been stopped.
Result<void> request_stop(const std::string& socket_path, int out_fd);

}  // namespace nuvra
