#pragma once

namespace nuvra {

// Asks the project's running server to shut down: "Stopping server..." on standard output,
// then the "/stop" exchange. Reports its own errors; returns the run's exit status.
int stop_server(bool stdout_colour, bool error_colour);

}  // namespace nuvra
