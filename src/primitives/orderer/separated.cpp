/*
 * Reorders a list written one member per line by cutting it into blocks, sorting the string
 * members and writing the blocks out again. `reorder_string_list` drives the steps: layout checks
 * come first, then blocks, pending edits, sorting, rendering and a trial parse. Each failed check
 * returns the source span as it was. Block ends, member ends and texts are parallel arrays indexed
 * by member, while the order is indexed by slot.
 */
#include "primitives/orderer/separated.h"

#include <algorithm>

#include "primitives/orderer/adjacency.h"
#include "primitives/slots/slots.h"
#include "primitives/splice/splice.h"
#include "source/context_queries.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::orderer {

using syntax::TextRange;

std::vector<Block> separated_list_blocks(const source::SourceView& source,
                                         std::span<const TextRange> members) {
  std::vector<Block> blocks;
  blocks.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const uint32_t start = i == 0 ? source::line_start(source.text, members[i].start)
                                  : source::line_start_with_comments(source.text, source.comments,
                                                                     members[i].start, members[i - 1].end);
    // The clamp matters when a member shares a line with the one before: its line start would lie
    // before that member's end, and the block would take in the earlier member's text.
    blocks.push_back(
        {std::max(start, i == 0 ? 0u : members[i - 1].end), member_tail_end(source.text, members[i].end)});
  }
  return blocks;
}

bool gaps_hold_only_blanks(std::string_view text, std::span<const Block> blocks) {
  for (size_t i = 1; i < blocks.size(); ++i) {
    // Touching or overlapping blocks have no gap; without this skip the unsigned length below
    // would wrap around.
    if (blocks[i].start < blocks[i - 1].end) continue;
    const std::string_view gap = text.substr(blocks[i - 1].end, blocks[i].start - blocks[i - 1].end);
    if (gap.find_first_not_of(" \t\f\r\n") != std::string_view::npos) return false;
  }
  return true;
}

std::string render_separated_list(std::string_view line_ending, std::span<const uint32_t> member_ends,
                                  std::span<const Block> blocks, std::span<const edit::SpanText> texts,
                                  const BlockOrder& order, std::span<const size_t> blank_slots,
                                  bool trailing_comma) {
  VELIN_CHECK(!blocks.empty(), "non-empty blocks");
  // Only the capacity estimate uses these bounds; each slot adds room for a comma and one line
  // ending.
  uint32_t low = blocks.front().start;
  uint32_t high = blocks.front().end;
  for (const Block& block : blocks) {
    low = std::min(low, block.start);
    high = std::max(high, block.end);
  }
  std::string out;
  out.reserve(high - low + order.size() * (line_ending.size() + 1));
  for (size_t k = 0; k < order.size(); ++k) {
    const uint32_t g = order[k];
    const std::string_view rendered = texts[g].text();
    // The length is measured in source offsets but cut from the end of the rendered text. This
    // holds only while edits leave the tail itself unchanged; edits in the member may alter its
    // length freely.
    const size_t tail_length = blocks[g].end - member_ends[g];
    VELIN_CHECK(rendered.size() >= tail_length, "a rendered block keeps its comma tail");
    const std::string_view tail = rendered.substr(rendered.size() - tail_length);
    out.append(rendered.substr(0, rendered.size() - tail_length));
    const bool last = k + 1 == order.size();
    if (!last || trailing_comma) out.push_back(',');
    const size_t hash = tail.find('#');
    // For `B  # c` the tail is `  # c`: the comma goes directly after B, then the two blanks and
    // the comment follow. A tail without a comment is dropped whole, since its comma was already
    // rewritten.
    if (hash != std::string_view::npos) {
      for (char c : tail.substr(0, hash)) {
        if (c != ',') out.push_back(c);
      }
      out.append(tail.substr(hash));
    }
    if (last) break;
    out.append(line_ending);
    // The binary search needs `blank_slots` in ascending order. An entry for the last slot has no
    // effect, as the loop has already ended.
    if (std::binary_search(blank_slots.begin(), blank_slots.end(), k)) out.append(line_ending);
  }
  return out;
}

SpanRendering reorder_string_list(const source::SourceContext& context,
                                  std::span<syntax::Expr* const> members,
                                  std::span<const edit::Edit> pending) {
  const std::string_view text = context.text();
  const source::SourceView view = source::view_of(context);
  std::vector<TextRange> ranges;
  std::vector<uint32_t> ends;
  for (const syntax::Expr* member : members) {
    ranges.push_back(member->range);
    ends.push_back(member->range.end);
  }
  // `members` must not be empty, because its first and last entries are read here.
  const TextRange hull(members.front()->range.start, members.back()->range.end);
  const SpanRendering unchanged{edit::SpanText::view(text.substr(hull.start, hull.length())), hull};
  // One member per line, the first alone on its line: else the blocks would take foreign text.
  const uint32_t first_line = source::line_start(text, hull.start);
  // In `x = ['b',` the text before 'b' is not blank, and the first block, starting at the line
  // start, would carry `x = [` along.
  if (text.substr(first_line, hull.start - first_line).find_first_not_of(" \t\f") != std::string_view::npos ||
      members_share_a_line(text, members)) {
    return unchanged;
  }
  std::vector<Block> blocks = separated_list_blocks(view, ranges);
  if (!gaps_hold_only_blanks(text, blocks)) return unchanged;
  std::vector<edit::SpanText> texts;
  bool edited = false;
  for (const Block& block : blocks) {
    texts.push_back(edit::apply_edits_to_span(text, block.start, block.end, pending));
    // An edited text must be rendered even if no member moves, so the early return below needs
    // both conditions.
    edited = edited || !texts.back().is_view();
  }
  BlockOrder order = identity_order(members.size());
  // Sorting reads the parsed values, so a pending edit that changes a string does not change its
  // place.
  sort_string_members(order, members);
  if (is_identity(order) && !edited) return unchanged;
  const std::string rendered =
      render_separated_list(source::line_break_text(context.line_ending()), ends, blocks, texts, order, {},
                            source::comma_follows_element(context, members));
  // This span is wider than the hull: it starts at the first line's indentation and includes the
  // last member's tail.
  const TextRange span(blocks.front().start, blocks.back().end);
  if (rendered == text.substr(span.start, span.length())) return unchanged;
  const TextRange statement = slots::covering_statement_range(context, span);
  if (!splice::parse_spliced_snippet(context, statement, span, rendered)) return unchanged;
  return SpanRendering{edit::SpanText::owned(rendered), span};
}

}  // namespace velin::primitives::orderer
