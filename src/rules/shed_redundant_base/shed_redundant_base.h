// shed-redundant-base: an `object` base goes where Python 3 gives the class that base anyway, and
// empty class parentheses go with it. The rewrite keeps what the class statement builds: `object`
// goes only when it is the class's one positional base and no `metaclass=` or `**` keyword could
// hand the base tuple to a metaclass (a metaclass sees `(object,)` and `()` apart; `__bases__`
// of `class A(B, object)` differs from that of `class A(B)`; `class A(object, B)` is an MRO
// error). Nor does it go where a scope the class statement resolves names in binds `object`.
//
//   class A(object):          class A:
//   class B():          ->    class B:
//   class C(object, x=1):     class C(x=1):
//   class D(Base, object):    class D(Base, object):     (unchanged)
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/statement_queries.h"

namespace velin::rules::shed_redundant_base {

/// Appends to `edits`, for every class statement with parentheses in `body` and the bodies nested
/// in it, one list of deletions (possibly empty), in walk order.
void shed_redundant_bases(std::vector<std::vector<diagnostics::Edit>>& edits,
                          const source::SourceContext& source, source::Statements body);

class ShedRedundantBase final : public RuleBase<ShedRedundantBase, RuleId::kShedRedundantBase> {
 public:
  using RuleBase::RuleBase;

  /// One fix per deletion, in walk order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::shed_redundant_base
