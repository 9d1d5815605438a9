// frame-docstrings: a docstring's quotes become `"""`, and a docstring that spans lines gets its
// opening and closing quotes each on a line of their own.
//
//   def f():              def f():
//       '''Sum.      ->       """
//       More.'''              Sum.
//                             More.
//                             """
#pragma once

#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule.h"
#include "source/facet_store.h"
#include "source/forecasters.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::frame_docstrings {

/// Appends the fix of one docstring literal when it has an edit: the opening quotes' edit, the
/// closing quotes' edit, then the framing edit. A literal that something other than blanks
/// precedes on its line, or that is implicitly concatenated, is left alone.
void frame_docstring(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                     const syntax::ExprStringLiteral& literal);

/// `frame_docstring` on every function and class docstring among `statements` and in their
/// nested bodies, in walk order.
void frame_docstrings_in_body(const source::SourceContext& ctx, std::vector<diagnostics::Fix>& fixes,
                              source::Statements statements);

/// The "framed" analysis: the fixes of every docstring, the module's first.
struct FramedDocstrings {
  static constexpr source::FacetId kFacetId = source::FacetId::kFramed;
  std::vector<diagnostics::Fix> fixes;
};

/// The "framed" fixes of `ctx`, built once per source version.
const std::vector<diagnostics::Fix>& init_framed(const source::SourceContext& ctx);

/// Puts `init_framed` into `table` as the forecast of this rule's fixes line-overflow reads.
void add_forecasters(source::Forecasters& table);

class FrameDocstrings final : public RuleBase<FrameDocstrings, RuleId::kFrameDocstrings> {
 public:
  using RuleBase::RuleBase;

  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::frame_docstrings
