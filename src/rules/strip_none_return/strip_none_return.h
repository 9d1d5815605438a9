// strip-none-return: a `-> None` return annotation goes, since a function without one returns
// `None` all the same. A stub body (`...`, after an optional docstring) keeps it: there the
// annotation is the declaration's whole content. Only the `None` literal counts; `'None'` and
// `Optional[...]` stay, and so does an annotation whose deleted text would hold a comment.
//
//   def f(x) -> None:        def f(x):
//       print(x)       ->        print(x)
//   def g() -> None: ...     def g() -> None: ...      (a stub: unchanged)
#pragma once

#include <vector>

#include "rule_base/rule.h"
#include "source/statement_queries.h"

namespace velin::rules::strip_none_return {

/// True when `body` is a stub: after an optional docstring, exactly one statement, the `...`
/// literal as an expression statement.
bool is_stub_body(source::Statements body);

/// Appends to `edits` one deletion per function definition in `body` and every body nested in it
/// whose `-> None` annotation goes: from just after the parameter list's `)` to the end of the
/// annotation widened to the parentheses that wrap it within the definition.
void strip_none_returns(std::vector<diagnostics::Edit>& edits, const source::SourceContext& source,
                        source::Statements body);

class StripNoneReturn final : public RuleBase<StripNoneReturn, RuleId::kStripNoneReturn> {
 public:
  using RuleBase::RuleBase;

  /// One fix per deleted annotation, each holding that single deletion, in walk order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::strip_none_return
