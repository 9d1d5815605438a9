// prefer-fstring: `%` interpolations and `str.format()` calls on a string literal become the
// f-strings that mean the same, for a target of Python 3.6 or later, and only where every line
// the conversion touches still fits the line budget once the other pending edits are made.
//
//   x = "%s-%s" % (a, b)        ->   x = f"{a}-{b}"
//   y = "{0}{0}".format(f())    ->   unchanged (the call would run once instead of twice)
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::prefer_fstring {

class PreferFstring final : public RuleBase<PreferFstring, RuleId::kPreferFstring> {
 public:
  using RuleBase::RuleBase;

  /// One fix per conversion that fits `code_line_length` with every pending edit (stranded
  /// padding and all conversions) applied, in order of the edit start.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::prefer_fstring
