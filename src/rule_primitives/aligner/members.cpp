/*
 * Turns an anchor in the source text into a measured row for the aligner. The token-based builders
 * search a range for the anchor, refuse it if a line break separates it from the start of its
 * construct, and pass its offset to measure_member. That walks back over the gap, finds where the
 * line's code begins and leaves the widths to member_of, which also checks the result. The colon
 * builders then add the tail. Nothing is kept between calls; positions are byte offsets, while
 * widths are display columns.
 */
#include "rule_primitives/aligner/members.h"

#include <algorithm>
#include <ostream>

#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::aligner {
namespace {

using syntax::TokenKind;

/// The member for a known code span [code_start, code_end) and anchor, on the anchor's line.
AlignMember member_of(const source::SourceContext& ctx, uint32_t line_start, uint32_t code_start,
                      TextRange gap, const Stranding& stranding) {
  std::string_view text = ctx.text();
  // Measured up to the gap and not to the anchor, because the gap is what the aligner replaces.
  size_t code_width = source::display_width(ctx, code_start, gap.start);
  size_t padding = stranding.inner_padding_width(ctx, code_start, gap.start);
  // For "x = f( 1 )" with stranding enabled, the code is 10 wide, 2 of it padding, so the compact
  // width is 8. The minimum keeps the unsigned subtraction from wrapping should the padding exceed
  // the code width.
  AlignMember member{
      .indent_width = source::display_width(ctx, line_start, code_start),
      .gap = gap,
      .shift = 0,
      .compact_width = code_width - std::min(padding, code_width),
      .code_width = code_width,
      .line_start = line_start,
      .tail = std::nullopt,
  };
  check_member(text, member);
  return member;
}

}  // namespace

namespace detail {

// A binary search, which relies on the tokens being sorted by start. A token that begins before
// the offset and reaches across it is not returned, and the token count comes back when no token
// follows.
size_t first_token_at_or_after(const source::SourceContext& ctx, uint32_t offset) {
  auto tokens = ctx.tokens();
  auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                             [](const syntax::Token& t, uint32_t at) { return t.range.start < at; });
  return static_cast<size_t>(it - tokens.begin());
}

}  // namespace detail

std::ostream& operator<<(std::ostream& os, const AlignMember& m) {
  os << "{indent " << m.indent_width << ", gap [" << m.gap.start << ", " << m.gap.end << "), shift "
     << m.shift << ", compact " << m.compact_width << ", code " << m.code_width << ", line start "
     << m.line_start;
  if (m.tail) os << ", tail [" << m.tail->start << ", " << m.tail->end << ")";
  return os << "}";
}

void check_member(std::string_view text, const AlignMember& member) {
  // This check and the next come before the line-break check because that one slices the text from
  // line_start to the gap's end, which needs both bounds in order and inside the text.
  VELIN_DCHECK(member.line_start <= member.gap.start,
               "invariant: an aligner member's gap starts on its line");
  VELIN_DCHECK(member.gap.end <= text.size(), "invariant: an aligner member lies inside the text");
  VELIN_DCHECK(!holds_line_break(text.substr(member.line_start, member.gap.end - member.line_start)),
               "invariant: no line break between an aligner member's line start and its anchor");
  VELIN_DCHECK(!member.tail || member.tail->start >= member.gap.end,
               "invariant: an aligner member's tail starts after its anchor");
  (void)text;
  (void)member;
}

// Walks backwards from the offset: in "x   = 1" it goes from 4 to 1 and returns [1, 4). With no
// whitespace before the offset, the range is empty and sits at the offset.
TextRange gap_before(const source::SourceContext& ctx, uint32_t offset) {
  std::string_view text = ctx.text();
  uint32_t start = source::line_start(text, offset);
  uint32_t s = offset;
  while (s > start && source::is_line_whitespace(text[s - 1])) --s;
  return TextRange(s, offset);
}

AlignMember measure_member(const source::SourceContext& ctx, uint32_t anchor, const Stranding& stranding) {
  std::string_view text = ctx.text();
  TextRange gap = gap_before(ctx, anchor);
  uint32_t line_start = source::line_start(text, anchor);
  // The scan stops at the gap's start. When the anchor is the first thing on its line, the gap
  // already begins at the line start, so the scan doesn't move and both the indentation and the
  // code come out as zero.
  uint32_t code_start = line_start;
  while (code_start < gap.start && source::is_line_whitespace(text[code_start])) ++code_start;
  return member_of(ctx, line_start, code_start, gap, stranding);
}

std::optional<AlignMember> token_member(const source::SourceContext& ctx, uint32_t line_pos, uint32_t from,
                                        uint32_t to, syntax::TokenKind kind, const Stranding& stranding) {
  const syntax::Token* token =
      first_token_within(ctx, from, to, [&](const syntax::Token& t) { return t.kind == kind; });
  // The position test must come before the slice below, whose unsigned length would wrap if the
  // token began before line_pos.
  if (token == nullptr || line_pos > token->range.start) return std::nullopt;
  // Rejects an anchor pushed to a later line, such as an import keyword after a backslash
  // continuation: its columns would belong to a different line than the construct's start.
  if (holds_line_break(ctx.text().substr(line_pos, token->range.start - line_pos))) return std::nullopt;
  return measure_member(ctx, token->range.start, stranding);
}

std::optional<AlignMember> import_member(const source::SourceContext& ctx, uint32_t line_pos, uint32_t from,
                                         uint32_t to, const Stranding& stranding) {
  return token_member(ctx, line_pos, from, to, TokenKind::kImport, stranding);
}

namespace {

/// The `:` member of a name or target at [line_pos, from) annotated with `annotation`, whose
/// parentheses are looked for inside `parent`; the tail runs to the annotation.
std::optional<AlignMember> colon_member(const source::SourceContext& ctx, uint32_t line_pos, uint32_t from,
                                        const syntax::Expr& annotation, source::ParenParent parent,
                                        const Stranding& stranding) {
  // The search for the colon ends where the annotation begins, its parentheses included, and
  // starts after the name or target. Colons inside either one, as in the slice of "a[1:2]: int",
  // are therefore never taken for the anchor.
  uint32_t annotation_start = source::parenthesized_range(ctx, annotation, parent).start;
  auto member = token_member(ctx, line_pos, from, annotation_start, TokenKind::kColon, stranding);
  // The gap ends where the colon starts and the colon is one byte, so adding 1 gives its end. For
  // "name: int" the gap is [4, 4) and the tail [5, 6). The token search accepts only a colon that
  // ends by annotation_start, so the tail can't be reversed.
  if (member) member->tail = TextRange(member->gap.end + 1, annotation_start);
  return member;
}

}  // namespace

std::optional<AlignMember> annotation_colon_member(const source::SourceContext& ctx,
                                                   const syntax::Stmt& statement,
                                                   const Stranding& stranding) {
  if (!statement.is<syntax::StmtAnnAssign>()) return std::nullopt;
  const auto& s = statement.as<syntax::StmtAnnAssign>();
  return colon_member(ctx, s.target->range.start, s.target->range.end, *s.annotation,
                      source::ParenParent::of(statement), stranding);
}

std::optional<AlignMember> parameter_colon_member(const source::SourceContext& ctx,
                                                  const syntax::Parameter& parameter,
                                                  const Stranding& stranding) {
  if (parameter.annotation == nullptr) return std::nullopt;
  // The parameter's own range bounds the search for parentheses, so the signature's parentheses
  // are not mistaken for the annotation's.
  return colon_member(ctx, parameter.name.range.start, parameter.name.range.end, *parameter.annotation,
                      source::ParenParent{parameter.range, false}, stranding);
}

}  // namespace velin::primitives::aligner
