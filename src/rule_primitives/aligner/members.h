// The rows the aligner lines up: one `AlignMember` per line, measured at its anchor (an `=`, a
// `:`, an `import` keyword, a comment's `#`), and the builders that find an anchor and measure it.
//
// Widths are display widths (a tab is one column, a wide character two); a line starts after the
// last "\n" or "\r" before an offset, and after a byte-order mark on the first line, so the mark
// counts into no width and no gap. Builders return a member or nothing and never fail on parsed
// input: a missing anchor, or an anchor on a later line than its construct's start, gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "primitives/padding/gaps.h"
#include "primitives/padding/stranding.h"
#include "source/source_context.h"
#include "syntax/ast.h"
#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::primitives::aligner {

using padding::Stranding;
using syntax::TextRange;

/// One alignable row.
///
///       total //= 2     indent 4, gap "" before `//=`, code "total" counted as 7 columns
///       n = 1           indent 4, gap " " before `=`, code width 1
struct AlignMember {
  size_t indent_width = 0;  // the line's start to the code's start
  TextRange gap;            // the whitespace the padding replaces: code end to the anchor's start
  size_t shift = 0;         // extra columns the planner counts; builders set 0
  size_t compact_width = 0;  // `code_width` less the bracket padding a later pass strips from the code
  size_t code_width = 0;    // the code's start to the gap's start
  uint32_t line_start = 0;  // the start of the anchor's line
  std::optional<TextRange> tail;  // anchor end to the code after it, for anchors normalized on both sides

  bool operator==(const AlignMember&) const = default;
};

/// The member's fields on one line, for test failures and traces.
std::ostream& operator<<(std::ostream& os, const AlignMember& m);

/// Stops the program (debug builds) unless `line_start` <= gap start <= gap end, no line break
/// lies in [line_start, gap end), and a tail starts at or after the gap's end.
void check_member(std::string_view text, const AlignMember& member);

using padding::holds_line_break;

/// [s, offset) where s starts the run of spaces, tabs and form feeds that ends at `offset`; the
/// run never reaches back past the line's start (nor into a byte-order mark).
TextRange gap_before(const source::SourceContext& ctx, uint32_t offset);

/// The member whose anchor starts at `anchor`: its code runs from the end of the line's
/// indentation to the gap before the anchor. An anchor that starts its line has an empty code,
/// indent width 0, and the whole indentation as its gap.
///
///   x = 1    # c     at '#': indent 0, code "x = 1" (5), gap "    "
AlignMember measure_member(const source::SourceContext& ctx, uint32_t anchor, const Stranding& stranding);

/// The first token of the file that lies within [from, to) and satisfies `pred`, or null.
template <class Pred>
const syntax::Token* first_token_within(const source::SourceContext& ctx, uint32_t from, uint32_t to,
                                        Pred&& pred);

/// `measure_member` at the first token of `kind` within [from, to); nothing when there is none or
/// when a line break lies between `line_pos` (the start of the construct whose first line the
/// anchor must share, never after the token) and the token.
std::optional<AlignMember> token_member(const source::SourceContext& ctx, uint32_t line_pos, uint32_t from,
                                        uint32_t to, syntax::TokenKind kind, const Stranding& stranding);

/// `token_member` with the `import` keyword.
std::optional<AlignMember> import_member(const source::SourceContext& ctx, uint32_t line_pos, uint32_t from,
                                         uint32_t to, const Stranding& stranding);

/// The member of an annotated assignment's `:` (nothing for any other statement), with the
/// blank after the colon as its tail.
///
///   name: int = 1    at ':': code "name", tail " "
std::optional<AlignMember> annotation_colon_member(const source::SourceContext& ctx,
                                                   const syntax::Stmt& statement, const Stranding& stranding);

/// The member of an annotated parameter's `:` (nothing without an annotation, or when the colon
/// is not on the name's line), with the blank after the colon as its tail.
std::optional<AlignMember> parameter_colon_member(const source::SourceContext& ctx,
                                                  const syntax::Parameter& parameter,
                                                  const Stranding& stranding);

// ---- implementation ----

namespace detail {
/// The index of the first token starting at or after `offset`.
size_t first_token_at_or_after(const source::SourceContext& ctx, uint32_t offset);
}  // namespace detail

template <class Pred>
const syntax::Token* first_token_within(const source::SourceContext& ctx, uint32_t from, uint32_t to,
                                        Pred&& pred) {
  auto tokens = ctx.tokens();
  for (size_t i = detail::first_token_at_or_after(ctx, from); i < tokens.size() && tokens[i].range.start < to;
       ++i) {
    if (tokens[i].range.end <= to && pred(tokens[i])) return &tokens[i];
  }
  return nullptr;
}

}  // namespace velin::primitives::aligner
