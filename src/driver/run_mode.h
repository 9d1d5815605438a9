// The kind of a `check` or `format` run, chosen by the command line from the subcommand and its
// options; it tells the per-file work which pass to run and the reporting side what counts.
#pragma once

#include <cstdint>

namespace velin::driver {

struct RunMode {
  enum class Kind : uint8_t {
    kCheck,        // `check`: report what `format` would change; nothing is written
    kWriteReport,  // `format` writing files, with a report format other than text
    kDiff,         // `format --diff`
    kWriteText,    // `format` writing files, with text output
  };
  Kind kind = Kind::kCheck;
  /// `check --validate`: the check pass, so that every rule's output is parsed again, and a full
  /// second run. Only with `kCheck`.
  bool validate = false;

  bool operator==(const RunMode&) const = default;

  /// Whether the run writes rewritten files back to disk.
  bool writes_back() const { return kind == Kind::kWriteReport || kind == Kind::kWriteText; }
};

}  // namespace velin::driver
