// The bracket gap test: the whitespace written directly inside a bracket on one line, as in
// `( a, b )`, which strip-stranded-padding removes. The aligner's compact widths and the
// "stranded" analysis both read it, so both see the same gaps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "primitives/padding/stranding.h"
#include "source/lines.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::primitives::padding {

/// True when `text` holds a "\n" or "\r".
inline bool holds_line_break(std::string_view text) { return source::holds_line_break(text); }

/// Calls `on_gap(TextRange)` for every stranded bracket gap of [a, b), in source order. A gap is
/// the whitespace between two neighbouring tokens (prev, next) that lies inside [a, b], holds no
/// line break, sits outside every f-string and t-string replacement field, and either follows an
/// opening bracket with neither a comment nor a line break after it, or precedes a closing
/// bracket with neither a comment nor a line break before it; a gap whose line is suppressed for
/// `stranding.rule` is left out. `stranding.enabled` is not consulted.
///
///   foo( a, b )   -> "(|_|a" and "b|_|)"      foo(  # note   -> none      f"{ x }" -> none
template <class OnGap>
void for_each_bracket_gap(const source::SourceContext& ctx, const Stranding& stranding, uint32_t a,
                          uint32_t b, OnGap&& on_gap);

/// The stranded bracket gaps of [a, b), in source order (`for_each_bracket_gap`).
std::vector<syntax::TextRange> bracket_gaps(const source::SourceContext& ctx, const Stranding& stranding,
                                            uint32_t a, uint32_t b);

namespace detail {
/// True when `prev` is an opening bracket or `next` a closing one: only such a pair can hold a
/// bracket gap (`is_bracket_gap`), so the scans ask this first and skip the call for others.
constexpr bool borders_bracket(syntax::TokenKind prev, syntax::TokenKind next) {
  using syntax::TokenKind;
  return prev == TokenKind::kLpar || prev == TokenKind::kLsqb || prev == TokenKind::kLbrace ||
         next == TokenKind::kRpar || next == TokenKind::kRsqb || next == TokenKind::kRbrace;
}

/// True when the gap between `prev` and `next` (not empty, outside replacement fields, inside
/// the span) is bracket padding: conditions 3 to 5 of `for_each_bracket_gap`.
bool is_bracket_gap(const source::SourceContext& ctx, const Stranding& stranding, const syntax::Token& prev,
                    const syntax::Token& next);
}  // namespace detail

template <class OnGap>
void for_each_bracket_gap(const source::SourceContext& ctx, const Stranding& stranding, uint32_t a,
                          uint32_t b, OnGap&& on_gap) {
  if (a >= b) return;
  source::TokenScan scan = ctx.token_scan_at(a, b);
  while (auto step = scan.next()) {
    const syntax::Token& prev = *step->previous;
    const syntax::Token& next = *step->current;
    if (prev.range.end >= next.range.start || step->depth != 0) continue;
    if (prev.range.end < a || next.range.start > b) continue;
    if (detail::borders_bracket(prev.kind, next.kind) && detail::is_bracket_gap(ctx, stranding, prev, next))
      on_gap(syntax::TextRange(prev.range.end, next.range.start));
  }
}

}  // namespace velin::primitives::padding
