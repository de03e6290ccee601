#pragma once

#include "system/error.hpp"

namespace nuvra {

// Asks the project's running server to shut down: "Stopping server..." on standard output,
// styled when `stdout_colour` is on, then the "/stop" exchange with the server's answer, if
// any, after it. Fails when no server runs; a server that closes without answering has
// still been stopped.
Status stop_server(bool stdout_colour);

}  // namespace nuvra
