// The unstable-output report: at the end of a run, on standard error before the summary lines,
// one section per group of files whose output a second run would change. Files group by their
// reproducing rules; a section shows
//
//   🐞 velin rewrote u.py to output a second run would change.
//
//   The defect lies in velin rather than in the file, so reproduce it now and confirm it gone
//   after an upgrade with:
//
//       velin format --select align-comments u.py
//
//   Filing is one click, ... left to paste:
//
//       https://.../issues/new?template=unstable-output.yml&title=...
//
//   --- u.py (first pass)          (a group of one file only: the two passes, then an empty line)
//   +++ u.py (second pass)
//   ...
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "outcome/outcome.h"
#include "report/emitter.h"

namespace velin::report {

/// Writes one section per group of unstable files among `outcomes` (processed ones with a replay
/// record): groups by the ","-joined rule ids, in byte order of that text; within a group files
/// sort by name and the first names the command and the link. The heading is the `Rewrote`
/// summary line (no anchor nor colour when `quiet`; coloured when `colour`). Every write error
/// is ignored.
void write_unstable_sections(const ReportSink& sink, bool quiet, bool colour,
                             std::span<const outcome::FileOutcome> outcomes);

/// The command that reproduces an unstable output: "velin format --select {ids} {name}", the
/// name "-" for standard input and single-quoted for the shell when it holds other characters
/// than letters, digits and - _ . / + , : @ %.
std::string reproduce_command(std::span<const rules::RuleId> ids, std::string_view name);

}  // namespace velin::report
