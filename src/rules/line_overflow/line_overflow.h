// line-overflow: the last rule of the pipeline, a lint. Every line still wider than its budget
// that no rewriting rule will reshape is reported with its width, its budget and the reason it
// stays long:
//
//   Line is 44 columns, over the 30-column budget, with `reflow-calls` off
//   Line is 35 columns, over the 20-column budget, with only its trailing comment past it
//
// A plain string literal that starts within the budget and ends past it gets, instead of the
// reason, a display-only fix splitting it into parenthesized pieces. The rule reads the other
// rules' plans and forecasts (see reshape.h), so it stays silent where one of them will act.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "rules/line_overflow/reshape.h"

namespace velin::rules::line_overflow {

/// The smallest budget any line can have: the code and import budgets and every budget point's.
Count overflow_floor(const LineOverflowSettings& settings, std::span<const BudgetPoint> points);

/// The verdict for one line: `content` (without its line break) starting at `start`. None when
/// the line fits its budget, fits once trailing pragma, suppression and keep comments are set
/// aside, or a rewriting rule will reshape it.
std::optional<diagnostics::Diagnostic> line_overflow_reason(Count floor, const ReshapeTable& table,
                                                            const LineOverflowSettings& settings,
                                                            std::string_view content, uint32_t start);

class LineOverflow final : public RuleBase<LineOverflow, RuleId::kLineOverflow> {
 public:
  using RuleBase::RuleBase;

  /// At most one finding per line, in line order.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::line_overflow
