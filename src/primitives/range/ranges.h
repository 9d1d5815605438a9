// Range primitives for rules that move or remove code: the hull of a run of statements, the range
// that removes a run of members from a comma-separated list, and the deletions that prune dropped
// names from one import statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/text_range.h"

namespace velin::primitives::range {

using syntax::TextRange;

/// From the smallest start to the largest end of the statements' own ranges. The list must not
/// be empty.
TextRange block_range(source::Statements statements);

/// The range that deletes members [i, j) of a separated list of `members` (in source order) with
/// the right separator: from the end of member i-1 to the end of member j-1 when the run reaches
/// the last member (and i > 0), else from the start of member i to the start of member j.
/// Deleting every member is a broken invariant.
///
///   from m import a, b, c    delete [1, 2) -> "b, "    delete [2, 3) -> ", c"
TextRange member_deletion_range(std::span<const TextRange> members, size_t i, size_t j);

/// True when the line holding `range.start` does not continue the line above through a
/// backslash, only whitespace precedes `range.start` on its line, and what follows `range.end`
/// up to and including its line break is, once leading whitespace is trimmed, empty or a comment.
bool span_stands_alone(const source::SourceView& source, TextRange range);

/// One import statement as the pruning sees it.
struct ImportPrune {
  TextRange range;                    // the statement's range
  size_t index = 0;                   // its index in the statement list
  std::span<const TextRange> members;  // every member's range, in source order
  std::span<const size_t> dropped;     // indices of the dropped members, ascending
};

/// The planner that decides which members of an import statement stay when it is re-rendered:
/// given the statement's index in the module body, the indices of the members that stay, or
/// none. The import rules pass the reflow-imports planner when their folding settings carry a
/// reflow part.
using KeptMembersPlanner = std::function<std::optional<std::vector<size_t>>(size_t statement_index)>;

/// The deletions that remove the dropped members of one import statement, in source order, or
/// none when the statement should go as a whole (every member drops, and `forbid_keep` is set or
/// no comment leads the statement). Empty when nothing can be pruned safely: no member drops, the
/// statement shares its lines with other code, a comment lies inside it, or every member drops
/// under a leading comment and `reflow` is null or keeps nothing.
[[nodiscard]] std::optional<std::vector<edit::Edit>> pruned_member_ranges(const source::SourceView& source,
                                                                          source::Statements statements,
                                                                          const ImportPrune& import,
                                                                          bool forbid_keep,
                                                                          const KeptMembersPlanner* reflow);

// The same over a source model.
inline bool span_stands_alone(const source::SourceContext& ctx, TextRange range) {
  return span_stands_alone(source::view_of(ctx), range);
}
[[nodiscard]] inline std::optional<std::vector<edit::Edit>> pruned_member_ranges(
    const source::SourceContext& ctx, source::Statements statements, const ImportPrune& import,
    bool forbid_keep, const KeptMembersPlanner* reflow) {
  return pruned_member_ranges(source::view_of(ctx), statements, import, forbid_keep, reflow);
}

}  // namespace velin::primitives::range
