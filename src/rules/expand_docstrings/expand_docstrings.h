// expand-docstrings: a triple-quoted docstring written on one line becomes three lines: the
// opening quotes, the text, the closing quotes.
//
//   def f():                  def f():
//       """Sum."""      ->        """
//                                 Sum.
//                                 """
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/facet_store.h"
#include "source/forecasters.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::expand_docstrings {

/// Appends the fix of one docstring literal when it has an edit: a triple-quoted literal that
/// starts its line and whose body holds no line break and some text gets that text, trimmed of
/// blanks, on a line of its own between the quotes, indented like the literal's line.
void expand_docstring(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                      const syntax::ExprStringLiteral& literal);

/// `expand_docstring` on every function and class docstring among `statements` and in their
/// nested bodies, in walk order.
void expand_docstrings_in_body(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                               source::Statements statements);

/// The "expanded" analysis: the fixes of every docstring, the module's first.
struct ExpandedDocstrings {
  static constexpr source::FacetId kFacetId = source::FacetId::kExpanded;
  std::vector<diagnostics::Fix> fixes;
};

/// The "expanded" fixes of `ctx`, built once per source version.
const std::vector<diagnostics::Fix>& init_expanded(const source::SourceContext& ctx);

/// Puts `init_expanded` into `table` as the forecast of this rule's fixes line-overflow reads.
void add_forecasters(source::Forecasters& table);

class ExpandDocstrings final : public RuleBase<ExpandDocstrings, RuleId::kExpandDocstrings> {
 public:
  using RuleBase::RuleBase;

  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::expand_docstrings
