// Handlers of the subcommands whose subsystems are not built yet: `server` hands over to the
// server module, whose loop answers that it is not built until it is.
#include "cli/handlers.h"
#include "server/server.h"

namespace velin::cli {
CommandOutcome run_server(const ServerArgs& args) {
  Result<void> served = server::run_stdio_server();
  if (!served.ok()) return std::move(served).error();
  return ExitStatus::kClean;
}

}  // namespace velin::cli
