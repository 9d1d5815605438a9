// Row travel: when a reflow rule writes a piece of source text at a new place, its continuation
// rows move with it. A text that opens a bracket at the end of its first row is laid out as a
// hanging block (contents four columns in, the closing bracket back at the receiving column).
// Rows inside a multi-line string literal are never touched: changing them would change the
// string's value.
//
//   f(a, g(          moved to column 8        x = f(a, g(
//       b,           ------------------->             b,
//   ))                                            ))
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::travel {

enum class TravelKind : uint8_t {
  kShift,  // every content row moves by `delta`
  kHang,   // every content row but the last moves by `delta`; the last (a closing row) goes to `column`
  kStay,   // nothing moves
};

struct TravelPlan {
  TravelKind kind = TravelKind::kStay;
  uint64_t column = 0;  // the closing row's column for kHang
  int64_t delta = 0;

  friend bool operator==(const TravelPlan&, const TravelPlan&) = default;
};

/// Where a snippet is written: `column` is the display column of its anchor in the output,
/// `indent` the indentation of the output row that receives it, `origin` where the snippet's own
/// text begins in the source.
struct TravelTarget {
  uint64_t column = 0;
  uint64_t indent = 0;
  uint32_t origin = 0;
};

/// The number of characters in the text's leading run of spaces, tabs and form feeds.
uint64_t indent_chars(std::string_view text);

/// The smallest indentation width over the snippet's content rows (continuation rows that are
/// neither string rows nor blank); none when there is no such row. `string_rows[i]` is true when
/// row i lies inside a multi-line string literal; rows past its end count as false.
std::optional<uint64_t> min_continuation_indent(std::string_view snippet, std::span<const bool> string_rows);
/// `min_continuation_indent` over the content rows that do not open with a closing bracket.
std::optional<uint64_t> min_indent_before_closers(std::string_view snippet,
                                                  std::span<const bool> string_rows);

/// The hanging layout of a snippet whose first row ends with an opening bracket, with its
/// contents at `target` + 4 and its closing row (if any) at `target`; `Stay` when the snippet
/// does not have that shape.
TravelPlan plan_hanging_rows(std::string_view snippet, std::span<const bool> string_rows, uint64_t target);

/// How the continuation rows of `snippet`, anchored at source offset `anchor`, move when it is
/// written at `target`.
TravelPlan plan_row_travel(const source::SourceContext& ctx, std::string_view snippet,
                           std::span<const bool> string_rows, uint32_t anchor, const TravelTarget& target);

/// The snippet with its continuation rows re-indented by `plan` (indentation rewritten as
/// spaces; string rows and blank rows copied byte for byte; negative shifts floored at 0).
std::string apply_row_travel(std::string_view snippet, const TravelPlan& plan,
                             std::span<const bool> string_rows);

/// The source text of [start, end) with its continuation rows moved for `target`: the slice
/// itself when nothing moves.
edit::SpanText travel_span(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                            const TravelTarget& target);

/// True when `expr` is a string, bytes, f-string or t-string literal with a part whose text in `source`
/// holds a line break. Used with `syntax::any_over_expr` to find a multi-line string anywhere in
/// an expression.
bool has_multiline_string_part(std::string_view source, const syntax::Expr& expr);

}  // namespace velin::primitives::travel
