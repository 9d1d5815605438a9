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
#include <unordered_map>
#include <vector>

#include "rule_base/settings.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "source/bracket_queries.h"
#include "source/edit/edit.h"
#include "source/edit/forecast.h"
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

/// A floor of the display width of `arguments_one_row`'s text, whenever it has one, known
/// without writing it: the parentheses, the separators, the keywords' `name=` and `**`, and the
/// values that stand on one row as written, each of which is its own one-row piece.
uint64_t arguments_one_row_width_floor(const source::SourceContext& ctx, const syntax::Arguments& arguments);

/// What the one-row text of `arguments` loses to `source_edits` beyond what `rendered_edits`
/// take from the whole list: an argument standing on one line is copied as written, so every
/// pending edit inside it (a dict colon's space, a stripped padding) still applies to it.
/// Measure a joined list as its display width less the `rendered_edits` over the list's range
/// less this.
int64_t removed_from_written_arguments(const source::SourceContext& ctx, const syntax::Arguments& arguments,
                                       std::span<const edit::Edit> source_edits,
                                       std::span<const edit::Edit> rendered_edits);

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

/// True when reflow-collections (`expands_literals`) will explode the multi-item, comment-free
/// collection `expr`: it is written across lines, holds a call or dict a later rule breaks open,
/// or its narrowest one-line width (its source text or its one-row form, as `future` measures
/// them after the pending edits) does not fit between `prefix` and `suffix` columns.
bool must_explode_collection(const rules::OneRowSettings& settings, const future_layout::FutureLayout& future,
                             const syntax::Expr& expr, source::ParenParent parent, uint64_t prefix,
                             uint64_t suffix);

/// The widths `line_tail_width` has measured, by the offset they were measured from (the ends of
/// collections on the line). One memo serves one question and the recursion it makes.
using TailMemo = std::unordered_map<uint32_t, uint64_t>;

/// The width the text from `offset` to its line end keeps once later rules have run, up to the
/// trailing comment and after the pending edits (`future`'s `code_width` and `row_width`): when
/// reflow-collections explodes a candidate collection on the line (it is written across lines,
/// or it and what follows it overflow), the line keeps only what stands up to that collection's
/// opener.
///
///   x = f(a) + [bbbbbb, cccccc] + g(d)     budget 30: the list explodes, the tail from `f` is
///       ^^^^^^^^^^                         `f(a) + [`, width 8
uint64_t line_tail_width(const rules::OneRowSettings& settings, const future_layout::FutureLayout& future,
                         uint32_t offset, TailMemo& memo);

}  // namespace velin::primitives::one_row
