// The `cache` subcommand: its actions over the user's result cache.
#include "cache/maintenance.h"
#include "cli/handlers.h"
#include "config/notices.h"
#include "config/source.h"
#include "support/error_output.h"
#include "support/file_system.h"

namespace velin::cli {
namespace {

ExitStatus status_of(cache::CommandStatus status) {
  return status == cache::CommandStatus::kDone ? ExitStatus::kClean : ExitStatus::kConfigError;
}

}  // namespace

CommandOutcome run_cache(CacheAction action, ColorWriter& out) {
  FileSystem& fs = posix_file_system();
  cache::OutputSink write_out = [&out](std::string_view text) { return out.write(text); };
  cache::ErrorSink write_err = [](std::string_view text) { write_stderr(text); };
  EnvLookup env = process_env;
  Result<cache::CommandStatus> status = cache::CommandStatus::kDone;
  switch (action) {
    case CacheAction::kClean:
      status = cache::cache_clean(fs, env, write_out, write_err);
      break;
    case CacheAction::kCompact: {
      config::NoticeSink notices;
      auto loaded = config::load_run_config(notices);
      if (!loaded.ok()) return static_cast<ExitStatus>(loaded.error().exit_status);
      status = cache::cache_compact(fs, env, loaded->cache, write_out, write_err);
      break;
    }
    case CacheAction::kInfo:
      status = cache::cache_info(fs, env, write_out, write_err);
      break;
  }
  if (!status.ok()) return std::move(status).error();
  // The report is small enough to sit in the buffer until now, so a full or closed stdout first
  // shows here; it is the same failure as a failed write and says so.
  if (Result<void> flushed = out.flush(); !flushed.ok())
    return std::move(flushed).error().context("writing stdout");
  return status_of(*status);
}

}  // namespace velin::cli
