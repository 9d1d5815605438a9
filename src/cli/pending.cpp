// Handlers of the subcommands whose subsystems are not built yet. Each fails with a plain
// message (exit 4) until its subsystem replaces it here; `server` hands over to the server
// module, whose loop answers the same until it is built.
#include <string>

#include "cli/handlers.h"
#include "server/server.h"

namespace velin::cli {
namespace {

CommandOutcome not_built(std::string_view command) {
  return Error::message("`velin " + std::string(command) + "` is not built yet");
}

}  // namespace

CommandOutcome run_check(const CheckArgs& args, const RunIo& io) { return not_built("check"); }

CommandOutcome run_format(const FormatArgs& args, const RunIo& io) { return not_built("format"); }

CommandOutcome run_server(const ServerArgs& args) {
  Result<void> served = server::run_stdio_server();
  if (!served.ok()) return std::move(served).error();
  return ExitStatus::kClean;
}

}  // namespace velin::cli
