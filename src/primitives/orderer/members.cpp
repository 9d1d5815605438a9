/*
 * Turns a new order for one member sequence into at most one replacement covering the whole
 * sequence. reorder_member_sequence picks the layout: members on their own lines are rendered
 * again as blocks with their comments, others trade places between separators that stay put. Both
 * paths apply the pending edits to each member's text first, so the result carries the edits and
 * the move together. An empty result leaves the source as it is.
 */
#include "primitives/orderer/members.h"

#include <string>
#include <vector>

#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/separated.h"
#include "primitives/slots/slots.h"
#include "primitives/splice/splice.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::orderer {

using syntax::TextRange;

namespace {

/// True when only spaces, tabs and form feeds stand before `offset` on its line.
bool begins_its_line(std::string_view text, uint32_t offset) {
  const uint32_t start = source::line_start(text, offset);
  for (uint32_t i = start; i < offset; ++i) {
    if (!source::is_line_whitespace(text[i])) return false;
  }
  return true;
}

/// True when the first character after `offset` on its line, past blanks, is a comma.
bool comma_follows(std::string_view text, uint32_t offset) {
  while (offset < text.size() && source::is_line_whitespace(text[offset])) ++offset;
  return offset < text.size() && text[offset] == ',';
}

std::optional<edit::Edit> reorder_inline(const source::SourceContext& context,
                                         std::span<const TextRange> members, const BlockOrder& order,
                                         std::span<const edit::Edit> pending, size_t code_width) {
  const std::string_view text = context.text();
  std::vector<edit::SpanText> texts;
  bool edited = false;
  for (const TextRange& member : members) {
    texts.push_back(edit::apply_edits_to_span(text, member.start, member.end, pending));
    // A text that is no longer a view of the source marks a pending edit, which makes a
    // replacement worthwhile even when the order is unchanged.
    edited = edited || !texts.back().is_view();
  }
  if (is_identity(order) && !edited) return std::nullopt;
  if (moved_member_spans_lines(text, order, members)) return std::nullopt;
  std::string rendered;
  for (size_t k = 0; k < order.size(); ++k) {
    // order[k] is the source index of the member that lands in slot k, while separator k is copied
    // from its old place. For `b, a` and order {1, 0} this gives `a`, then `, `, then `b`.
    rendered.append(texts[order[k]].text());
    if (k + 1 < order.size())
      rendered.append(text.substr(members[k].end, members[k + 1].start - members[k].end));
  }
  const TextRange hull(members.front().start, members.back().end);
  if (!fits_widest_line(text, hull.start, hull.end, rendered, code_width)) return std::nullopt;
  return edit::Edit::replacement(hull, std::move(rendered));
}

std::optional<edit::Edit> reorder_in_blocks(const source::SourceContext& context,
                                            std::span<const TextRange> members, const BlockOrder& order,
                                            std::span<const edit::Edit> pending) {
  const std::string_view text = context.text();
  const std::vector<Block> blocks = separated_list_blocks(source::view_of(context), members);
  if (!gaps_hold_only_blanks(text, blocks)) return std::nullopt;  // a comment there would be lost
  std::vector<edit::SpanText> texts;
  std::vector<uint32_t> ends;
  bool edited = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    texts.push_back(edit::apply_edits_to_span(text, blocks[i].start, blocks[i].end, pending));
    edited = edited || !texts.back().is_view();
    ends.push_back(members[i].end);
  }
  if (is_identity(order) && !edited) return std::nullopt;
  // The last argument reports whether the source had a comma after its last member on the same
  // line; `a,` before the closing bracket gives true, a bare `a` gives false.
  const std::string rendered =
      render_separated_list(source::line_break_text(context.line_ending()), ends, blocks, texts, order, {},
                            comma_follows(text, members.back().end));
  uint32_t high = blocks.back().end;
  for (const Block& block : blocks) high = std::max(high, block.end);
  const TextRange hull(blocks.front().start, high);
  // A changed order can still render the same text, as when two equal members trade places.
  if (rendered == text.substr(hull.start, hull.length())) return std::nullopt;
  const TextRange statement = slots::covering_statement_range(context, hull);
  // The new list is parsed inside its whole statement, and a rendering that fails there is
  // dropped.
  if (!splice::parse_spliced_snippet(context, statement, hull, rendered)) return std::nullopt;
  return edit::Edit::replacement(hull, rendered);
}

}  // namespace

std::optional<edit::Edit> reorder_member_sequence(const source::SourceContext& context,
                                                  std::span<const TextRange> members, const BlockOrder& order,
                                                  std::span<const edit::Edit> pending, size_t code_width) {
  VELIN_CHECK(order.size() == members.size(), "invariant: an order names every member");
  if (members.size() < 2) return std::nullopt;
  const std::string_view text = context.text();
  // The size test above has to come first, as front() needs a member. Once the block layout is
  // chosen its answer is final: a refusal there does not fall back to the inline path.
  const bool blocks = !members_share_a_line(text, members) && begins_its_line(text, members.front().start) &&
                      !stray_token_between_members(context.tokens(), members);
  if (blocks) return reorder_in_blocks(context, members, order, pending);
  // Inline separators keep their positions, so a comment inside one would end up beside a
  // different member.
  if (comment_within_members(source::view_of(context), members, true)) return std::nullopt;
  return reorder_inline(context, members, order, pending, code_width);
}

}  // namespace velin::primitives::orderer
