// One-row rendering: what an expression the source writes across lines looks like on one row,
// and whether that row fits the budget. Leaves (names, literals, attribute accesses, operators)
// keep their source text; only brackets, separators and line breaks are laid out anew.
//
//   {                         {"a": 1, "b": 2}
//       "a": 1,        ->
//       "b": 2,
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "primitives/edit/edit.h"
#include "rules/rule/settings.h"
#include "source/bracket_queries.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::one_row {

/// The settings and the file every rendering reads.
struct OneRowRenderer {
  rules::OneRowSettings settings;
  const source::SourceContext& ctx;
};

/// Appends `expr`'s one-row form to `out`; false when it has none (`out` is then to be dropped).
/// `parent` is the node `expr` stands in, for the parentheses that belong to it.
bool render_one_row(const OneRowRenderer& renderer, std::string& out, const syntax::Expr& expr,
                    source::ParenParent parent);

/// Appends a comprehension or generator on one row: `opener` (none: no brackets), `key` + ": "
/// for a dict comprehension, the element, each clause (" for " or " async for ", target, " in ",
/// iterator, " if " + condition), then `closer`.
bool render_comprehension_one_row(const OneRowRenderer& renderer, std::string& out,
                                  std::optional<char> opener, char closer, const syntax::Expr* key,
                                  const syntax::Expr& element,
                                  const syntax::List<syntax::Comprehension>& generators,
                                  const syntax::Expr& node);

/// The one-row text of `expr` over the source span [start, end): the slice itself when it
/// already stands on one line; none for a kept column (unless `skip_kept_test`), a span holding
/// a comment, an expression holding a call or dict a later rule breaks open again, or an
/// expression without a one-row form.
std::optional<edit::SpanText> one_row_text(const OneRowRenderer& renderer, const syntax::Expr& expr,
                                           uint32_t start, uint32_t end, bool skip_kept_test);

/// Appends the one-row text of a call argument or keyword value, taken over the expression's
/// multi-line parenthesized range within `parent`.
bool append_one_row(const OneRowRenderer& renderer, std::string& out, const syntax::Expr& expr,
                    source::ParenParent parent);

/// A call's argument list on one row, "(" to ")"; none when a comment touches its interior or
/// an argument has no one-row form.
std::optional<std::string> arguments_one_row(const OneRowRenderer& renderer,
                                             const syntax::Arguments& arguments);

/// A function parameter (annotation and, when `has_default`, default) on one row; none when a
/// comment touches it or a part has no one-row form.
std::optional<std::string> parameter_one_row(const rules::OneRowSettings& settings,
                                             const source::SourceContext& ctx, bool has_default,
                                             const syntax::ParameterWithDefault& parameter);

/// The one-row replacements of the bracketed sub-expressions of an expression written across
/// lines (the general path of `render_one_row`). `ok` is false once one has no one-row form.
std::optional<std::vector<edit::Edit>> collect_one_row_edits(const OneRowRenderer& renderer,
                                                             const syntax::Expr& expr);

/// True when `keep` is on and `expr` is a dict, set, list or parenthesized tuple of two or more
/// elements whose opener ends its first line and whose closer begins its last line: a column
/// keep-multiline-literals leaves as written.
bool is_kept_column_literal(bool keep, const source::SourceContext& ctx, const syntax::Expr& expr);

/// The one-row text of `expr` (over its parenthesized range within `parent`) when it fits the
/// budget between `prefix` and `suffix` columns, after the settings' pending rewrites.
std::optional<edit::SpanText> fits_on_one_row(const rules::OneRowSettings& settings,
                                              const source::SourceContext& ctx, const syntax::Expr& expr,
                                              source::ParenParent parent, uint64_t prefix, uint64_t suffix,
                                              bool skip_kept_test);

/// `fits_on_one_row` for a bracketed collection, comprehension, generator or subscript written
/// across lines without a comment; none for any other expression.
std::optional<edit::SpanText> multiline_bracket_fits(const rules::OneRowSettings& settings,
                                                     const source::SourceContext& ctx,
                                                     const syntax::Expr& expr, source::ParenParent parent,
                                                     uint64_t prefix, uint64_t suffix);

}  // namespace velin::primitives::one_row
