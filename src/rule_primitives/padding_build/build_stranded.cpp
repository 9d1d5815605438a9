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
#include "source/sorted_offsets.h"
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

/// The first of `tokens` at or after `from` that starts at or after `offset` (`tokens.size()`
/// when none does), for tokens sorted by start. The search gallops forward from `from`, so it
/// costs the log of the distance to the answer rather than of the whole token list.
size_t first_starting_from(std::span<const Token> tokens, size_t from, uint32_t offset) {
  return static_cast<size_t>(
      source::gallop_partition_point(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(),
                                     [&](const Token& t) { return t.range.start < offset; }) -
      tokens.begin());
}

/// `source::token_scan_first(tokens, a)`, searched for from `from`. The ranges ascend and the
/// scan of one stops at the first token starting at or after its end, so every token before
/// that stop starts before the next range, and the search goes on from there. When the tokens
/// before `from` do not all start before `a` it asks the plain search.
size_t scan_first_from(std::span<const Token> tokens, size_t from, uint32_t a) {
  if (from == 0 || from > tokens.size() || tokens[from - 1].range.start >= a)
    return source::token_scan_first(tokens, a);
  const size_t p = first_starting_from(tokens, from, a);
  if (p == tokens.size()) return tokens.size() - 1;
  if (tokens[p].range.start == a) return p;
  return p - 1;
}

/// The first token of [next, stop) the bracket scan must look at: one that moves the nesting
/// or closes a bracket, or one after an opening bracket (`next` itself when `after_opening`
/// says the token before it is one); `stop` when there is none. `after_opening` is left true
/// when the token returned follows an opening bracket. Most tokens are none of these, and the
/// loop passes each of them with one look-up.
const Token* next_asking(const Token* next, const Token* stop, bool& after_opening) {
  if (after_opening) return next;
  for (; next != stop; ++next) {
    const uint8_t bits = kind_bits(*next);
    if (bits == 0) continue;
    if ((bits & (kClosing | kLiteralEdge)) != 0) return next;
    // An opening bracket, which asks nothing itself: the token after it asks.
    after_opening = true;
    return next + 1;
  }
  return stop;
}

/// The bracket gaps of [a, b), as `for_each_bracket_gap` finds them. The nesting at the first
/// token is counted from the end of the logical line before it (no f-string or t-string holds
/// a logical line's end), so no table of the whole file's literals is built for a model that is
/// only carried into. `cursor` is where the scan of the range before stopped (0 for the first):
/// the first token is searched for from there, and the cursor left where this scan stops.
template <class OnGap>
void for_each_bracket_gap_near(const source::SourceContext& ctx, const Stranding& stranding, uint32_t a,
                               uint32_t b, size_t& cursor, OnGap&& on_gap) {
  if (a >= b) return;
  const std::span<const Token> tokens = ctx.tokens();
  if (tokens.empty()) return;
  const size_t first = scan_first_from(tokens, cursor, a);
  VELIN_DCHECK(first == source::token_scan_first(tokens, a),
               "invariant: the cursor's search is the plain one");
  size_t line = first;
  while (line > 0 && tokens[line - 1].kind != TokenKind::kNewline) --line;
  uint64_t depth = 0;
  for (size_t i = line; i < first; ++i) take_literal(tokens[i], depth);
  // The literal the first token opens holds `a` already; one it closes is left at once.
  if (tokens[first].kind == TokenKind::kFStringStart || tokens[first].kind == TokenKind::kTStringStart)
    ++depth;
  const bool closes =
      tokens[first].kind == TokenKind::kFStringEnd || tokens[first].kind == TokenKind::kTStringEnd;
  // Counted so far, the literal a closing first token ends still holds `a`; the model agrees
  // unless `a` lies past that token, in the gap after it.
  VELIN_DCHECK(depth - (closes && tokens[first].range.end <= a ? 1 : 0) ==
                   source::interpolation_depth_at(ctx.interpolated_ranges(), a),
               "invariant: the nesting counted from the logical line's start is the model's");
  if (closes) take_literal(tokens[first], depth);
  // The scan looks at the tokens after the first one that start before `b`.
  const size_t past = first_starting_from(tokens, first + 1, b);
  const Token* const stop = tokens.data() + past;
  bool after_opening = (kind_bits(tokens[first]) & kOpening) != 0;
  for (const Token* next = next_asking(tokens.data() + first + 1, stop, after_opening); next != stop;
       next = next_asking(next + 1, stop, after_opening)) {
    const uint8_t next_bits = kind_bits(*next);
    const bool borders = after_opening || (next_bits & kClosing) != 0;
    after_opening = (next_bits & kOpening) != 0;
    const bool outside = depth == 0;
    if ((next_bits & kLiteralEdge) != 0) take_literal(*next, depth);
    if (!borders) continue;
    const Token& prev = next[-1];
    if (prev.range.end >= next->range.start || !outside) continue;
    if (prev.range.end < a || next->range.start > b) continue;
    if (detail::is_bracket_gap(ctx, stranding, prev, *next))
      on_gap(syntax::TextRange(prev.range.end, next->range.start));
  }
  cursor = past;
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

  size_t cursor = 0;
  for (const syntax::TextRange& range : ranges) {
    for_each_bracket_gap_near(ctx, stranding, range.start, range.end, cursor,
                              [&](syntax::TextRange gap) { edits.push_back(edit::Edit::deletion(gap)); });
  }

  std::erase_if(edits, [&](const edit::Edit& e) { return !inside_one_range(ranges, e); });
  std::stable_sort(edits.begin(), edits.end(),
                   [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
  return edits;
}

}  // namespace velin::primitives::padding
