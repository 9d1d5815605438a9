// Stacked-row packing: a long expression laid out as a parenthesized stack, one piece per row,
// and the rejoining that puts the argument list of each multi-line call inside a piece back on
// the piece's own row.
//
//   x = (
//       a.filter(b, c)      each row reads as one unit; the closer returns to the
//       .order_by(d)        indentation the stack opened under
//   )
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rule_base/settings.h"
#include "source/edit/edit.h"
#include "source/line_ending.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::layout {

/// "(", each row on its own line indented `indent` + 4 spaces, and ")" on a line of its own at
/// `indent`; the rows are separated by `ending`.
std::string stacked_rows(std::span<const std::string> rows, uint64_t indent, source::LineEnding ending);

/// The rejoin edits of the multi-line calls inside `expr` (the outermost of nested ones): each
/// replaces an argument list broken over lines, but not exploded, by its arguments joined on one
/// row. Calls without arguments, with a comment between their parentheses, or that reflow-calls
/// lays out in keyword form under `rejoin` keep their layout. Sorted by start, disjoint.
std::vector<edit::Edit> rejoin_call_edits(const source::SourceContext& ctx,
                                          const rules::RejoinSettings& rejoin, const syntax::Expr& expr);

/// The text one argument takes in a rejoined argument list: a positional argument (`value`, its
/// `keyword` null) or a keyword value over its parenthesized range with its own calls rejoined,
/// written `name=value`; a `**` argument as written but for its own calls, rejoined.
edit::SpanText rejoined_argument_text(const source::SourceContext& ctx, const rules::RejoinSettings& rejoin,
                                      const syntax::Arguments& arguments, const syntax::Keyword* keyword,
                                      const syntax::Expr& value);

}  // namespace velin::primitives::layout
