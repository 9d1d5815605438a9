// strip-stranded-padding: padding that no longer aligns anything goes. In a run of colons that
// cannot share a column (annotated assignments, dict keys, annotated parameters, `case` clauses,
// docstring entries) the whitespace before each colon is deleted and the blank after it becomes
// one space; whitespace written directly inside a bracket on one line is deleted.
//
//   foo( a, b )     ->   foo(a, b)
//   x   : int       ->   x: int        (no neighbour to align with)
//
// The edits are the shared "stranded" analysis, which the width-aware rules before this one read
// to measure rows as they will stand after it.
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::strip_stranded_padding {

class StripStrandedPadding final : public RuleBase<StripStrandedPadding, RuleId::kStripStrandedPadding> {
 public:
  using RuleBase::RuleBase;

  /// One fix per edit of the "stranded" analysis, in its order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// Puts this rule's forecast into `table`: the builder of the "stranded" analysis
/// (`primitives::padding::build_stranded`), which the rules before it measure rows by.
void add_forecasters(source::Forecasters& table);

}  // namespace velin::rules::strip_stranded_padding
