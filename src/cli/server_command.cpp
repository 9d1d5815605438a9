// `velin server`: the language server over standard input and output (its one transport).
#include "cli/handlers.h"
#include "server/server.h"

namespace velin::cli {

CommandOutcome run_server(const ServerArgs& /*args*/, rules::RuleFactory factory) {
  Result<void> served = server::run_stdio_server(factory);
  if (!served.ok()) return std::move(served).error();
  return ExitStatus::kClean;
}

}  // namespace velin::cli
