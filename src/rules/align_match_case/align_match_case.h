// align-match-case: the clauses of a `match` whose body is one short simple statement become a
// table: each body stands on its clause's line, one space after the colon, and the colons of
// consecutive such clauses stand in one column. A clause whose row would run past the line
// budget gets its body on a line of its own instead, and its colon loses its padding.
//
//   match n:                        match n:
//       case 1:                         case 1   : return "one"
//           return "one"        ->      case 200 : return "two"
//       case 200:
//           return "two"
#pragma once

#include <vector>

#include "rule_base/rule.h"

namespace velin::rules::align_match_case {

class AlignMatchCase final : public RuleBase<AlignMatchCase, RuleId::kAlignMatchCase> {
 public:
  using RuleBase::RuleBase;

  /// One fix per written run of clauses and per clause written alone, in source order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::align_match_case
