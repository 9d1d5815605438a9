/*
 * Splits source constructs into groups of members that may share a column, and tests which lines a
 * rule may touch. Dict entries and trailing comments are first turned into items with an outcome,
 * then cut by `group_items`, which looks at the text between neighbouring items. Trailing comments
 * come through a cursor: `next_alignment_group` hands out pending groups and has `fill_next_chunk`
 * load more once they run out. Parameters bypass the item step: they are collected into stretches
 * without any line test, so `is_alignable_run` has to be applied to a group afterwards to rule out
 * members on one line.
 */
#include "rule_primitives/aligner/grouping.h"

#include <algorithm>

#include "source/context_queries.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"

namespace velin::primitives::aligner {
namespace {

/// True when `b` starts on the line where `a` ends.
bool share_line(std::string_view text, TextRange a, TextRange b) {
  // Touching or overlapping ranges count as one line. Returning here also keeps the unsigned
  // subtraction below from wrapping around.
  if (a.end >= b.start) return true;
  return !holds_line_break(text.substr(a.end, b.start - a.end));
}

void emit(std::vector<Group>& out, Group& group) {
  if (!group.empty()) out.push_back(std::move(group));
  // A moved-from vector has no guaranteed content, so the clear is what makes `group` ready for
  // reuse.
  group.clear();
}

}  // namespace

bool is_alignable_run(std::span<const AlignMember> members) {
  if (members.size() < 2) return false;
  // Comparing neighbours is enough for the indent: equality carries along the run, so one
  // differing member rejects the whole group.
  for (size_t i = 1; i < members.size(); ++i) {
    if (members[i].line_start == members[i - 1].line_start) return false;
    if (members[i].indent_width != members[i - 1].indent_width) return false;
  }
  return true;
}

bool line_suppressed(const source::SourceContext& ctx, uint32_t offset, rules::RuleId rule) {
  const suppression::Suppressions& map = ctx.suppressions();
  if (map.vetoes_nothing()) return false;
  TextRange line = source::full_line_range(ctx.text(), offset);
  return suppression::is_suppressed(map, line.start, line.end, rule);
}

void retain_unsuppressed(const source::SourceContext& ctx, Group& group, rules::RuleId rule) {
  if (ctx.suppressions().vetoes_nothing()) return;
  std::erase_if(group, [&](const AlignMember& m) { return line_suppressed(ctx, m.line_start, rule); });
}

namespace {

/// The source's items as `cut_groups` reads them.
struct SourceItems {
  const source::SourceContext& ctx;
  std::string_view text;
  std::span<const GroupItem> items;

  size_t size() const { return items.size(); }
  ItemOutcome outcome(size_t i) const { return items[i].outcome; }
  // Looks both ways and ignores outcomes, so even a skipped neighbour on the same line makes an
  // item stand alone.
  bool alone(size_t i) const {
    return (i > 0 && share_line(text, items[i - 1].range, items[i].range)) ||
           (i + 1 < items.size() && share_line(text, items[i].range, items[i + 1].range));
  }
  // Read from the text between the two items, which is short, rather than from two searches of
  // the file's line starts: exactly one line break between them puts them on following lines.
  bool follows(size_t last, size_t i) const {
    // `last` may be a skipped item: with rows 1, 2 and 3 where 2 is suppressed, row 3 is measured
    // against row 2 and still joins row 1's group.
    return source::holds_one_line_break(text, items[last].range.end, items[i].range.start);
  }
  bool ends_group(size_t i) const { return items[i].ends_group; }
};

}  // namespace

void group_items(const source::SourceContext& ctx, std::span<const GroupItem> items,
                 std::vector<Group>& out) {
  Group open;
  cut_groups(SourceItems{ctx, ctx.text(), items}, [&](size_t i, bool fresh) {
    // A fresh member first flushes the group before it; the last group has no successor, hence the
    // `emit` after the call.
    if (fresh) emit(out, open);
    open.push_back(items[i].member);
  });
  emit(out, open);
}

CommentGroups::CommentGroups(const source::SourceContext& ctx, std::span<const TextRange> comments,
                             Stranding stranding, rules::RuleId rule)
    : ctx_(&ctx), comments_(comments), stranding_(stranding), rule_(rule) {}

bool CommentGroups::fill_next_chunk() {
  pending_.clear();
  next_pending_ = 0;
  if (next_comment_ >= comments_.size()) return false;
  // A chunk ends before a comment when a cell begins after the previous comment's end and no
  // later than that comment's start.
  const source::CellBoundaries& cells = ctx_->cell_boundaries();
  size_t end = next_comment_ + 1;
  while (end < comments_.size()) {
    // Needs sorted boundaries. If a comment ends at 40 and the next starts at 60, a cell at 50 or
    // 60 cuts between them, while one at 40 does not, as the search is strictly greater.
    auto cell = std::upper_bound(cells.begin(), cells.end(), comments_[end - 1].end);
    if (cell != cells.end() && *cell <= comments_[end].start) break;
    ++end;
  }
  items_.clear();
  for (size_t i = next_comment_; i < end; ++i) {
    TextRange comment = comments_[i];
    GroupItem item{.range = comment};
    if (line_suppressed(*ctx_, comment.start, rule_)) {
      item.outcome = ItemOutcome::kSkipped;
    } else {
      item.outcome = ItemOutcome::kMember;
      item.member = measure_member(*ctx_, comment.start, stranding_);
    }
    items_.push_back(item);
  }
  next_comment_ = end;
  group_items(*ctx_, items_, pending_);
  return true;
}

std::optional<Group> next_alignment_group(CommentGroups& groups) {
  // A loop, not a single test, because a chunk whose comments are all suppressed yields no groups
  // and the next one must be tried.
  while (groups.next_pending_ >= groups.pending_.size()) {
    if (!groups.fill_next_chunk()) return std::nullopt;
  }
  return std::move(groups.pending_[groups.next_pending_++]);
}

std::vector<Group> dict_colon_groups(const source::SourceContext& ctx, rules::RuleId rule,
                                     const syntax::ExprDict& dict, const Stranding& stranding) {
  std::vector<GroupItem> items;
  items.reserve(dict.items.size());
  auto parent = source::ParenParent::of(dict);
  auto tokens = ctx.tokens();
  for (const syntax::DictItem& entry : dict.items) {
    TextRange value = source::parenthesized_range(ctx, *entry.value, parent);
    if (entry.key == nullptr) {
      // The `**` token stands right before the value, trivia aside.
      uint32_t start = value.start;
      // Starts at the token before the value and walks back over trivia; the first other token
      // decides, and `start` stays at the value unless that token is `**`.
      for (size_t i = detail::first_token_at_or_after(ctx, value.start); i-- > 0;) {
        if (syntax::is_trivia(tokens[i].kind)) continue;
        if (tokens[i].kind == syntax::TokenKind::kDoubleStar) start = tokens[i].range.start;
        break;
      }
      items.push_back(GroupItem{.range = TextRange(start, value.end), .outcome = ItemOutcome::kSkipped});
      continue;
    }
    TextRange key = source::parenthesized_range(ctx, *entry.key, parent);
    GroupItem item{.range = TextRange(key.start, value.end)};
    if (line_suppressed(ctx, key.start, rule)) {
      // When no member is found, the item keeps its default `kNone` outcome and so ends the open
      // group.
      item.outcome = ItemOutcome::kSkipped;
    } else if (auto member = token_member(ctx, entry.key->range.start, entry.key->range.end, value.start,
                                          syntax::TokenKind::kColon, stranding)) {
      // The gap ends where the one-byte colon begins: with a gap ending at 4 and the value at 6,
      // the tail is 5 to 6.
      member->tail = TextRange(member->gap.end + 1, value.start);
      item.outcome = ItemOutcome::kMember;
      item.member = *member;
    }
    items.push_back(item);
  }
  std::vector<Group> groups;
  group_items(ctx, items, groups);
  return groups;
}

std::vector<Group> parameter_colon_groups(const source::SourceContext& ctx, rules::RuleId rule,
                                          const syntax::Parameters& params, const Stranding& stranding) {
  std::vector<Group> groups;
  Group stretch;
  auto close = [&] {
    // Filtering waits until the stretch is complete, so a suppressed parameter drops out without
    // splitting the ones around it. A stretch left empty is discarded by `emit`.
    retain_unsuppressed(ctx, stretch, rule);
    emit(groups, stretch);
  };
  for_each_parameter(params, [&](const syntax::Parameter& parameter, const syntax::ParameterWithDefault*) {
    if (auto member = parameter_colon_member(ctx, parameter, stranding)) {
      stretch.push_back(*member);
    } else {
      close();
    }
  });
  close();
  return groups;
}

}  // namespace velin::primitives::aligner
