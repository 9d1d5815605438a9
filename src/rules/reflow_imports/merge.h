// Merging repeated `from` imports of one module into the first of them, and rendering a `from`
// import as its rows: one complete one-line statement per row, where the statement stood.
//
//   from a import y                     from a import x, y
//   from a import x          ->
//   from a import y
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/reflow_imports/state.h"
#include "source/edit/edit.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::reflow_imports {

/// The iteration over the aliases of a merge group's statements (only `from` imports are
/// visited) that yields each alias's source text the first time that text appears.
struct UniqueMemberCursor {
  const source::SourceContext& source;
  source::Statements statements;
  std::span<const size_t> group;
  size_t statement = 0;
  size_t alias = 0;
  std::unordered_set<std::string_view> seen;
};

/// The next new member text, or none when the group is used up.
std::optional<std::string_view> next_unique_member(UniqueMemberCursor& cursor);

/// Every member of the group, each once, in statement and alias order.
std::vector<std::string_view> collect_group_members(const source::SourceContext& source,
                                                    source::Statements statements,
                                                    std::span<const size_t> group);

/// A merge the rule keeps: its group and the replacement of its first statement (none when the
/// first statement's text stays; its folded members' deletions still change the text).
struct Merge {
  MergeGroup group;
  std::optional<edit::Edit> replacement;
};

/// The merge of `group`; none when it would leave the text unchanged.
std::optional<Merge> merge_import_groups(const ReflowState& state, source::Statements statements,
                                         const MergeGroup& group);

/// The edit that writes `statement` as `rows` of `members`, joined by the line ending and the
/// statement's indentation; a trailing comment with a noqa marker is copied to every row but
/// the last. None for a statement over several lines or after other code on its line, and when
/// the text stays.
std::optional<edit::Edit> render_merged_import(const ReflowState& state,
                                               const syntax::StmtImportFrom& statement,
                                               std::span<const std::string_view> members,
                                               std::span<const ImportRow> rows);

}  // namespace velin::rules::reflow_imports
