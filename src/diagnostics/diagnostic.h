// Diagnostics and fixes: the records in which rules hand their work to the rest of the program.
//
// A rule's `rewrite` returns `Fix`es (edits applied together or not at all); the pipeline turns each
// surviving fix into a Format `Diagnostic` with `format_diagnostic`. A rule's `lint` returns Lint
// diagnostics directly. Reports, the result cache and the language server read these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rule_registry/registry.h"
#include "source/edit/edit.h"
#include "syntax/text_range.h"

namespace velin::diagnostics {

using primitives::edit::Edit;

/// The edits a rule applies together for one finding, in the order the rule produced them.
struct Fix {
  std::vector<Edit> edits;

  bool operator==(const Fix&) const = default;
};

/// How safe a fix is. The numbers are stored in cache entries.
enum class Applicability : uint8_t {
  kDisplayOnly = 0,
  kUnsafe = 1,
  kSafe = 2,
};

/// The word reports print: "displayonly", "unsafe" or "safe".
std::string_view applicability_word(Applicability applicability);

/// When a fix may be applied beside others. Every fix the pipeline builds is `NonOverlapping`;
/// `Group` travels through the result cache unchanged.
struct FixIsolation {
  enum class Kind : uint8_t { kGroup = 0, kNonOverlapping = 1 };
  Kind kind = Kind::kNonOverlapping;
  uint32_t group = 0;  // meaningful for kGroup only

  static constexpr FixIsolation non_overlapping() { return {}; }
  static constexpr FixIsolation in_group(uint32_t group) { return {Kind::kGroup, group}; }
  bool operator==(const FixIsolation&) const = default;
};

/// The fix a `Diagnostic` carries.
struct DiagnosticFix {
  std::vector<Edit> edits;
  Applicability applicability = Applicability::kSafe;
  FixIsolation isolation;

  bool operator==(const DiagnosticFix&) const = default;
};

/// Format: a rewrite; Lint: a report only. A run's exit status counts a diagnostic as severity + 1.
enum class Severity : uint8_t {
  kFormat = 0,
  kLint = 1,
};

/// One finding of one rule.
///
/// A Format diagnostic always carries a fix with at least one edit, applicability `Safe` and
/// isolation `NonOverlapping`; its edits are sorted by start, then end, and `range` is their hull.
struct Diagnostic {
  std::string message;
  std::optional<DiagnosticFix> fix;
  rules::RuleId rule = rules::RuleId::kShedBackslashContinuations;
  syntax::TextRange range;
  Severity severity = Severity::kLint;

  bool operator==(const Diagnostic&) const = default;
};

/// One Format diagnostic of `rule` for `fix`: the edits stably sorted by (start, end) (equal ranges
/// keep the rule's order), the range their hull, applicability `Safe`, isolation `NonOverlapping`.
/// A fix without edits is a broken invariant; callers drop such fixes first.
Diagnostic format_diagnostic(std::string message, rules::RuleId rule, Fix fix);

/// Appends one Format diagnostic per fix, in order, each with the rule's registry description as
/// its message.
void append_format_diagnostics(rules::RuleId rule, std::vector<Fix> fixes,
                               std::vector<Diagnostic>& sink);

}  // namespace velin::diagnostics
