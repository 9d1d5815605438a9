#include "diagnostics/diagnostic.h"

#include <algorithm>

#include "support/check.h"

namespace velin::diagnostics {

std::string_view applicability_word(Applicability applicability) {
  switch (applicability) {
    case Applicability::kDisplayOnly: return "displayonly";
    case Applicability::kUnsafe: return "unsafe";
    case Applicability::kSafe: return "safe";
  }
  VELIN_UNREACHABLE("applicability has three values");
}

Diagnostic format_diagnostic(std::string message, rules::RuleId rule, Fix fix) {
  VELIN_CHECK(!fix.edits.empty(), "a format diagnostic carries at least one edit");
  auto by_range = [](const Edit& a, const Edit& b) {
    return a.range < b.range;  // start, then end; content is not compared
  };
  // Most fixes hold one edit, or edits in order already: the stable sort, which takes a buffer
  // and moves every edit through it, would leave them as they are.
  if (!std::is_sorted(fix.edits.begin(), fix.edits.end(), by_range))
    std::stable_sort(fix.edits.begin(), fix.edits.end(), by_range);
  uint32_t start = fix.edits.front().range.start;
  uint32_t end = fix.edits.front().range.end;
  for (const Edit& edit : fix.edits) end = std::max(end, edit.range.end);
  return Diagnostic{
      .message = std::move(message),
      .fix = DiagnosticFix{.edits = std::move(fix.edits),
                           .applicability = Applicability::kSafe,
                           .isolation = FixIsolation::non_overlapping()},
      .rule = rule,
      .range = syntax::TextRange(start, end),
      .severity = Severity::kFormat,
  };
}

void append_format_diagnostics(rules::RuleId rule, std::vector<Fix> fixes,
                               std::vector<Diagnostic>& sink) {
  std::string_view description = rules::rule_row(rule).description;
  // Room grows by doubling: a reservation of the exact size would move every diagnostic so far
  // once for every rule that fires, a large file's hundreds of thousands of them each time.
  if (sink.capacity() - sink.size() < fixes.size())
    sink.reserve(std::max(sink.size() + fixes.size(), 2 * sink.capacity()));
  for (Fix& fix : fixes) sink.push_back(format_diagnostic(std::string(description), rule, std::move(fix)));
}

}  // namespace velin::diagnostics
