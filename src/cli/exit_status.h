// What subcommand handlers return; the exit status itself is the outcome records' (a file's
// failure carries one too).
#pragma once

#include "outcome/exit_status.h"
#include "support/result.h"

namespace velin::cli {

using outcome::exit_code;
using outcome::exit_status_text;
using outcome::ExitStatus;
using outcome::kAllExitStatuses;

/// What every subcommand handler returns: an exit status, or an error for the entry to print
/// (a handler that printed its own message returns a status instead, so nothing prints twice).
using CommandOutcome = Result<ExitStatus>;

}  // namespace velin::cli
