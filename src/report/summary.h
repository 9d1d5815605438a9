// The run's totals, its exit status and the summary lines that end every `check` or `format`
// run on standard error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "outcome/outcome.h"
#include "report/emitter.h"

namespace velin::report {

/// The program's terminal colours.
enum class PaletteColour : uint8_t { kViolet, kGreen, kSalmon };

/// Appends `text` wrapped in the colour's escape and the reset escape. 24-bit colour exactly
/// when COLORTERM is "truecolor" or "24bit" (read on every call), else the basic escape.
void color_escape(std::string& out, std::string_view text, PaletteColour colour);

/// What the end of a run reads of one outcome: its counts, what its exit status rests on, its
/// cache state and, when a second run would change it, its name and reproducing rules. Small and
/// taken on the worker that made the outcome, so that the outcome itself (its diagnostics, its
/// text) can be let go there as soon as it is reported.
struct OutcomeTally {
  std::optional<outcome::ExitStatus> failed;  // a failure's own status; the rest is then empty
  uint64_t diagnostics = 0;
  uint64_t lints = 0;
  bool changed = false;          // rewritten, or checked with a Format finding
  bool formats_counted = false;  // a Format finding in a state other than Unchanged or NotPython
  outcome::CacheStatus cache_status = outcome::CacheStatus::kMiss;
  std::array<uint32_t, rules::kRuleCount> fired{};  // diagnostics by pipeline position
  std::optional<UnstableFile> unstable;
};

OutcomeTally tally_outcome(const outcome::FileOutcome& item);

/// The sum of a run's tallies, added in walk order: the totals, the exit status and the cache
/// line the run ends with, without keeping the outcomes.
class RunTally {
 public:
  void add(OutcomeTally tally);

  /// The counts over the outcomes that are not failures.
  RunTotals totals() const;
  /// The greatest over the outcomes of a failure's own status, or of severity plus one over the
  /// diagnostics that count (Format ones only when `format_findings_count`).
  outcome::ExitStatus exit_status(bool format_findings_count) const;
  bool any_failed() const { return any_failed_; }
  /// The `--verbose` cache line (see `cache_line_text` below).
  std::string cache_line_text(bool cache_on) const;

 private:
  RunTotals totals_;
  std::array<uint64_t, rules::kRuleCount> fired_{};
  outcome::ExitStatus worst_failed_ = outcome::ExitStatus::kClean;
  bool any_failed_ = false;
  bool any_lint_ = false;
  bool any_format_counted_ = false;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
};

/// The counts of `outcomes` (failures count in none).
RunTotals collect_run_totals(std::span<const outcome::FileOutcome> outcomes);

/// The exit status of a run: the greatest over its outcomes of a failure's own status, or of
/// severity plus one over the diagnostics that count. Format findings count only when
/// `format_findings_count` (`check`, `format --diff`) and the file's state is not `Unchanged`
/// or `NotPython`. No outcomes: clean.
outcome::ExitStatus run_exit_status(std::span<const outcome::FileOutcome> outcomes,
                                    bool format_findings_count);

/// The `--verbose` cache line: "cache: bypassed\n" when the cache is off for the run, else
/// "cache: {} hits, {} misses, {} files\n" over the outcomes that are not failures.
std::string cache_line_text(std::span<const outcome::FileOutcome> outcomes, bool cache_on);

/// One summary line.
struct AllClean {};
struct Findings {
  uint64_t files = 0;
  uint64_t diagnostics = 0;
};
struct LintHidden {
  uint64_t count = 0;
};
struct Reformatted {
  uint64_t count = 0;
};
struct WouldChange {
  uint64_t count = 0;
};
struct Rewrote {
  std::string subject;
};
struct WouldReformat {
  uint64_t count = 0;
};
using SummaryLine =
    std::variant<AllClean, Findings, LintHidden, Reformatted, WouldChange, Rewrote, WouldReformat>;

/// The sentence: "All clean.", "3 diagnostics in 2 files.", …
std::string summary_sentence(const SummaryLine& line);

/// The whole line with its line feed: the sentence alone when `quiet`; else its anchor, a space
/// and the sentence, coloured (violet anchor; green "All clean.", salmon otherwise) when `colour`.
std::string summary_line_text(const SummaryLine& line, bool quiet, bool colour);

}  // namespace velin::report
