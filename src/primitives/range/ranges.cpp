/*
 * Works out which text to cut when statements or list members go. Pruning an import first turns
 * away statements whose lines or comments make a cut risky, then keeps one flag per member and
 * turns each flagged run into a single deletion. An empty list means nothing is cut, while nullopt
 * hands the whole statement back to the caller for removal.
 */
#include "primitives/range/ranges.h"

#include <algorithm>

#include "primitives/comments/statement_comments.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::range {

TextRange block_range(source::Statements statements) {
  VELIN_CHECK(!statements.empty(), "non-empty blocks");
  // Seeding from the first statement needs a non-empty list; the scan then assumes no order among
  // the statements.
  uint32_t start = statements.front()->range.start;
  uint32_t end = statements.front()->range.end;
  for (const syntax::Stmt* s : statements) {
    start = std::min(start, s->range.start);
    end = std::max(end, s->range.end);
  }
  return TextRange(start, end);
}

TextRange member_deletion_range(std::span<const TextRange> members, size_t i, size_t j) {
  VELIN_CHECK(i < j && j <= members.size(), "invariant: a deleted member run lies inside its list");
  if (i == 0 && j == members.size())
    VELIN_UNREACHABLE("invariant: a deleted member keeps at least one sibling");
  // With members at [14, 15), [17, 18) and [20, 21), deleting [2, 3) gives [18, 21), which takes
  // the separator before the run, as none follows it. Deleting [1, 2) gives [17, 20), which takes
  // the one after.
  if (i > 0 && j == members.size()) return TextRange(members[i - 1].end, members[j - 1].end);
  return TextRange(members[i].start, members[j].start);
}

bool span_stands_alone(const source::SourceView& source, TextRange range) {
  const std::string_view text = source.text;
  // Checked first, because a continued line can hold nothing but indentation before the range and
  // would otherwise pass.
  if (source::follows_backslash_continuation(text, source.comments, range.start)) return false;
  const uint32_t line = source::line_start(text, range.start);
  if (!source::trim_unicode_whitespace_start(text.substr(line, range.start - line)).empty()) return false;
  const uint32_t rest_end = source::full_line_end(text, range.end);
  std::string_view rest = source::trim_unicode_whitespace_start(text.substr(range.end, rest_end - range.end));
  return rest.empty() || rest.starts_with('#');
}

std::optional<std::vector<edit::Edit>> pruned_member_ranges(const source::SourceView& source,
                                                            source::Statements statements,
                                                            const ImportPrune& import, bool forbid_keep,
                                                            const KeptMembersPlanner* reflow) {
  VELIN_CHECK(import.index < statements.size(), "invariant: statement index lies inside its list");
  const size_t n = import.members.size();
  std::vector<edit::Edit> out;
  // Leaving here also keeps an empty member list from `all_of` below, which is true over no
  // elements.
  if (import.dropped.empty()) return out;
  if (!span_stands_alone(source, import.range)) return out;
  if (!source::comments_in(source.comments, import.range.start, import.range.end).empty()) return out;

  std::vector<bool> deleted(n, false);
  for (size_t d : import.dropped) {
    VELIN_CHECK(d < n, "invariant: a dropped member lies inside its statement");
    deleted[d] = true;
  }
  if (std::all_of(deleted.begin(), deleted.end(), [](bool d) { return d; })) {
    if (forbid_keep) return std::nullopt;
    if (!comments::statement_leading_comments(source, statements, import.index)) return std::nullopt;
    if (reflow == nullptr || !*reflow) return out;
    std::optional<std::vector<size_t>> kept = (*reflow)(import.index);
    if (!kept) return out;
    // If the planner keeps no member, every flag stays set and the loop below emits nothing.
    for (size_t k : *kept) {
      VELIN_CHECK(k < n, "invariant: a kept member lies inside its statement");
      deleted[k] = false;
    }
  }

  // Whole runs are cut because single cuts could overlap: dropping the last two of the members
  // above one by one would give [17, 20) and [18, 21), while the run gives [15, 21).
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && deleted[j] == deleted[i]) ++j;
    if (deleted[i] && !(i == 0 && j == n)) {
      out.push_back(edit::Edit::deletion(member_deletion_range(import.members, i, j)));
    }
    i = j;
  }
  return out;
}

}  // namespace velin::primitives::range
