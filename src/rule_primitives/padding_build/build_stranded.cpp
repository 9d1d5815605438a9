#include "rule_primitives/padding_build/build_stranded.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "primitives/padding/gaps.h"
#include "rule_primitives/colon_targets/colon_runs.h"
#include "rule_primitives/colon_targets/docstring_entries.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/context_queries.h"
#include "source/token_queries.h"
#include "support/check.h"

namespace velin::primitives::padding {
namespace {

// True when `e` lies wholly inside one of `ranges`: the first range whose end is not before the
// edit's end must start at or before the edit's start.
bool inside_one_range(std::span<const syntax::TextRange> ranges, const edit::Edit& e) {
  auto it = std::lower_bound(ranges.begin(), ranges.end(), e.range.end,
                             [](const syntax::TextRange& r, uint32_t end) { return r.end < end; });
  return it != ranges.end() && it->start <= e.range.start;
}

using syntax::Token;
using syntax::TokenKind;

/// How a token moves the f-string and t-string nesting: +1 for an opening, -1 for a closing
/// (never below 0), as the model's token scan counts it.
void take_literal(const Token& token, uint64_t& depth) {
  if (token.kind == TokenKind::kFStringStart || token.kind == TokenKind::kTStringStart) {
    ++depth;
  } else if ((token.kind == TokenKind::kFStringEnd || token.kind == TokenKind::kTStringEnd) && depth > 0) {
    --depth;
  }
}

/// What a token kind is to the bracket scan, one bit each: most tokens are none of these, and
/// one look-up per token tells the scan so.
enum KindBit : uint8_t {
  kLiteralEdge = 1,  // opens or closes an f-string or a t-string
  kOpening = 2,      // an opening bracket: a gap after it may be padding
  kClosing = 4,      // a closing bracket: a gap before it may be padding
};

constexpr std::array<uint8_t, 256> kKindBits = [] {
  std::array<uint8_t, 256> bits{};
  for (size_t k = 0; k < bits.size(); ++k) {
    const auto kind = static_cast<TokenKind>(k);
    if (kind == TokenKind::kFStringStart || kind == TokenKind::kTStringStart ||
        kind == TokenKind::kFStringEnd || kind == TokenKind::kTStringEnd) {
      bits[k] |= kLiteralEdge;
    }
    if (detail::borders_bracket(kind, TokenKind::kUnknown)) bits[k] |= kOpening;
    if (detail::borders_bracket(TokenKind::kUnknown, kind)) bits[k] |= kClosing;
  }
  return bits;
}();

uint8_t kind_bits(const Token& token) {
  return kKindBits[static_cast<uint8_t>(token.kind)];
}

/// The bracket gaps of [a, b), as `for_each_bracket_gap` finds them. The nesting at the first
/// token is counted from the end of the logical line before it (no f-string or t-string holds
/// a logical line's end), so no table of the whole file's literals is built for a model that is
/// only carried into.
template <class OnGap>
void for_each_bracket_gap_near(const source::SourceContext& ctx, const Stranding& stranding, uint32_t a,
                               uint32_t b, OnGap&& on_gap) {
  if (a >= b) return;
  const std::span<const Token> tokens = ctx.tokens();
  if (tokens.empty()) return;
  const size_t first = source::token_scan_first(tokens, a);
  size_t line = first;
  while (line > 0 && tokens[line - 1].kind != TokenKind::kNewline) --line;
  uint64_t depth = 0;
  for (size_t i = line; i < first; ++i) take_literal(tokens[i], depth);
  // The literal the first token opens holds `a` already; one it closes is left at once.
  if (tokens[first].kind == TokenKind::kFStringStart || tokens[first].kind == TokenKind::kTStringStart)
    ++depth;
  VELIN_DCHECK(depth == source::interpolation_depth_at(ctx.interpolated_ranges(), a),
               "invariant: the nesting counted from the logical line's start is the model's");
  const Token* previous = &tokens[first];
  if (previous->kind == TokenKind::kFStringEnd || previous->kind == TokenKind::kTStringEnd) {
    take_literal(*previous, depth);
  }
  uint8_t previous_bits = kind_bits(*previous);
  for (size_t i = first + 1; i < tokens.size() && tokens[i].range.start < b; ++i) {
    const Token& next = tokens[i];
    const uint8_t next_bits = kind_bits(next);
    // Most tokens neither move the nesting nor border a bracket: one test passes them.
    const uint8_t asks = (previous_bits & kOpening) | (next_bits & (kClosing | kLiteralEdge));
    previous_bits = next_bits;
    if (asks == 0) continue;
    const bool outside = depth == 0;
    if ((next_bits & kLiteralEdge) != 0) take_literal(next, depth);
    if ((asks & (kOpening | kClosing)) == 0) continue;
    const Token& prev = tokens[i - 1];
    if (prev.range.end >= next.range.start || !outside) continue;
    if (prev.range.end < a || next.range.start > b) continue;
    if (detail::is_bracket_gap(ctx, stranding, prev, next))
      on_gap(syntax::TextRange(prev.range.end, next.range.start));
  }
}

}  // namespace

std::vector<edit::Edit> build_stranded(const Stranding& stranding, const source::SourceContext& ctx,
                                       std::span<const syntax::TextRange> ranges) {
  std::vector<edit::Edit> edits;
  if (!stranding.enabled || ranges.empty()) return edits;

  std::vector<const syntax::ExprStringLiteral*> docstrings;
  source::docstrings_in_ranges(ctx, ranges, docstrings);
  if (!docstrings.empty()) {
    for (const colon_targets::EntryMembers& section :
         colon_targets::docstring_entry_members(ctx, docstrings, stranding)) {
      colon_targets::strip_unaligned_run(edits, ctx, section.colons);
    }
  }

  colon_targets::collect_padding_members(edits, ctx, stranding, ctx.module().body, ranges);

  for (const syntax::TextRange& range : ranges) {
    for_each_bracket_gap_near(ctx, stranding, range.start, range.end,
                              [&](syntax::TextRange gap) { edits.push_back(edit::Edit::deletion(gap)); });
  }

  std::erase_if(edits, [&](const edit::Edit& e) { return !inside_one_range(ranges, e); });
  std::stable_sort(edits.begin(), edits.end(),
                   [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
  return edits;
}

}  // namespace velin::primitives::padding
