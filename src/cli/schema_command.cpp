// `velin schema`: the configuration's JSON Schema on stdout.
#include "cli/handlers.h"
#include "config/json_schema/json_schema.h"

namespace velin::cli {

CommandOutcome run_schema(ColorWriter& out) {
  // A failed write is the run's error as it stands; `main` ends silently on a broken pipe.
  VELIN_TRY(out.write(config::json_schema::schema_document()));
  VELIN_TRY(out.flush());
  return ExitStatus::kClean;
}

}  // namespace velin::cli
