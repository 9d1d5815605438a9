// Cutting a construct into alignment groups: members on consecutive lines of one construct (the
// trailing comments of neighbouring lines, the entries of one dict display, the parameters of one
// signature) that may share one column, and the tests that decide whether a group may be aligned.
//
//   d = {                 "a" and "bb" form one group; "c" shares its line with "d" and stands
//       "a": 1,           alone, as does "d"
//       "bb": 2,
//       "c": 3, "d": 4,
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rule_primitives/aligner/members.h"
#include "rule_registry/registry.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::aligner {

/// Members in source order, one per line; a group of one is legal.
using Group = std::vector<AlignMember>;

/// True when `members` holds at least two members, neighbours start different lines, and
/// neighbours have equal indent widths.
bool is_alignable_run(std::span<const AlignMember> members);

/// Removes, in order, the members whose full line (line break included) is suppressed for
/// `rule`; nothing is tested when the file has no suppressions.
void retain_unsuppressed(const source::SourceContext& ctx, Group& group, rules::RuleId rule);

/// True when the full line at `offset` is suppressed for `rule` (false without suppressions).
bool line_suppressed(const source::SourceContext& ctx, uint32_t offset, rules::RuleId rule);

/// What one element of a construct gives the grouping.
enum class ItemOutcome : uint8_t {
  kMember,   // a member that may join a group
  kNone,     // cannot be aligned: ends the open group
  kSkipped,  // left out without ending the open group (a suppressed line, a dict's `**` entry)
};

/// One element of a construct being grouped, with its source range.
struct GroupItem {
  TextRange range;
  ItemOutcome outcome = ItemOutcome::kNone;
  AlignMember member;      // meaningful for kMember
  bool ends_group = false;  // a member that closes its group after it (an item spanning lines)
};

/// The grouping procedure, over the items `items` describes in order: `items.size()`,
/// `items.outcome(i)`, `items.alone(i)` (the item shares a line with a neighbour),
/// `items.follows(last, i)` (member `i` starts on the row right after item `last` of the open
/// group ends) and `items.ends_group(i)`. `add(i, fresh)` takes every member in order, `fresh`
/// when it starts a group. An item standing alone is a group of its own when it is a member; an
/// item without a member closes the open group; a skipped item leaves it open and becomes its
/// last item; a member joins the open group when it follows the group's last item and the
/// previous member does not end the group. align-colons groups the source's rows with it
/// (`group_items`) and the future layout the rows a reflow will write (`colon_runs`).
template <class Items, class Add>
void cut_groups(const Items& items, Add&& add);

/// The common grouping procedure (`cut_groups`) over `items` (in source order), appending groups
/// to `out` in source order: an item follows the previous when it starts on the line right after
/// the previous item's end.
void group_items(const source::SourceContext& ctx, std::span<const GroupItem> items, std::vector<Group>& out);

/// The groups of trailing comments, chunk by chunk: the comments are cut at notebook cell
/// boundaries and each chunk is grouped alone. A comment whose full line is suppressed for the
/// rule is skipped.
class CommentGroups {
 public:
  /// `comments`: the ranges of the comments that have code before them on their line, in
  /// source order; they must outlive the cursor, as must `ctx`.
  CommentGroups(const source::SourceContext& ctx, std::span<const TextRange> comments, Stranding stranding,
                rules::RuleId rule);

 private:
  friend std::optional<Group> next_alignment_group(CommentGroups& groups);
  bool fill_next_chunk();

  const source::SourceContext* ctx_;
  std::span<const TextRange> comments_;
  Stranding stranding_;
  rules::RuleId rule_;
  size_t next_comment_ = 0;
  std::vector<GroupItem> items_;
  std::vector<Group> pending_;
  size_t next_pending_ = 0;
};

/// The next group of trailing comments, or nothing when every comment has been handed out.
std::optional<Group> next_alignment_group(CommentGroups& groups);

/// The key colons of a dict display, grouped: an entry with a key gives the member of its colon
/// (tail: colon end to the value); a `**` entry and an entry whose line is suppressed for `rule`
/// are skipped without ending the group.
std::vector<Group> dict_colon_groups(const source::SourceContext& ctx, rules::RuleId rule,
                                     const syntax::ExprDict& dict, const Stranding& stranding);

/// Calls `fn(const syntax::Parameter&, const syntax::ParameterWithDefault*)` for every parameter
/// in source order (positional-only, regular, `*args`, keyword-only, `**kwargs`); the second
/// argument is null for `*args` and `**kwargs`.
template <class Fn>
void for_each_parameter(const syntax::Parameters& params, Fn&& fn) {
  for (const syntax::ParameterWithDefault& p : params.posonlyargs) fn(p.parameter, &p);
  for (const syntax::ParameterWithDefault& p : params.args) fn(p.parameter, &p);
  if (params.vararg != nullptr) fn(*params.vararg, nullptr);
  for (const syntax::ParameterWithDefault& p : params.kwonlyargs) fn(p.parameter, &p);
  if (params.kwarg != nullptr) fn(*params.kwarg, nullptr);
}

/// The annotation colons of a signature: every maximal stretch of parameters that have a
/// `parameter_colon_member`, then the members on suppressed lines removed; no line tests, so
/// parameters on one line stay in one group (the run tests reject them later). Empty groups are
/// left out.
std::vector<Group> parameter_colon_groups(const source::SourceContext& ctx, rules::RuleId rule,
                                          const syntax::Parameters& params, const Stranding& stranding);

// ---- implementation ----

template <class Items, class Add>
void cut_groups(const Items& items, Add&& add) {
  bool is_open = false;
  bool last_member_ends = false;
  size_t last = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items.alone(i)) {
      is_open = false;
      if (items.outcome(i) == ItemOutcome::kMember) add(i, true);
      continue;
    }
    switch (items.outcome(i)) {
      case ItemOutcome::kNone: is_open = false; break;
      case ItemOutcome::kSkipped:
        if (is_open) last = i;
        break;
      case ItemOutcome::kMember: {
        const bool joins = is_open && !last_member_ends && items.follows(last, i);
        add(i, !joins);
        is_open = true;
        last = i;
        last_member_ends = items.ends_group(i);
        break;
      }
    }
  }
}

}  // namespace velin::primitives::aligner
