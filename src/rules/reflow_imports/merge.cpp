/*
 * Folds a group of repeated `from` imports into its first statement and writes an import as one or
 * more one-line rows. A cursor gathers the distinct member texts, the packing step divides them
 * into rows, and the renderer turns the rows into one edit over the first statement. The result is
 * then tried on the text of the group's span, so a merge that would reproduce what is already
 * there is dropped. Groups are expected in statement order, since their front and back bound that
 * span.
 */
#include "rules/reflow_imports/merge.h"

#include <algorithm>
#include <string>

#include "primitives/comments/comments.h"
#include "rules/reflow_imports/rows.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::rules::reflow_imports {

using syntax::TextRange;

std::optional<std::string_view> next_unique_member(UniqueMemberCursor& cursor) {
  const std::string_view text = cursor.source.text();
  while (cursor.statement < cursor.group.size()) {
    const syntax::Stmt& statement = *cursor.statements[cursor.group[cursor.statement]];
    if (statement.kind != syntax::StmtKind::kImportFrom) {
      ++cursor.statement;
      continue;
    }
    const auto& names = statement.as<syntax::StmtImportFrom>().names;
    // Reached after the last alias of a statement: the alias index must go back to 0 with the
    // step, or the next statement would lose its first names.
    if (cursor.alias >= names.size()) {
      ++cursor.statement;
      cursor.alias = 0;
      continue;
    }
    const TextRange range = names[cursor.alias++].range;
    std::string_view member = text.substr(range.start, range.end - range.start);
    // Duplicates are judged by source text, so `x` and `x as y` are two members. The views point
    // into the source text, which must outlive both the cursor and the results.
    if (cursor.seen.insert(member).second) return member;
  }
  return std::nullopt;
}

std::vector<std::string_view> collect_group_members(const source::SourceContext& source,
                                                    source::Statements statements,
                                                    std::span<const size_t> group) {
  UniqueMemberCursor cursor{.source = source, .statements = statements, .group = group};
  std::vector<std::string_view> members;
  while (std::optional<std::string_view> member = next_unique_member(cursor)) members.push_back(*member);
  return members;
}

std::optional<Merge> merge_import_groups(const ReflowState& state, source::Statements statements,
                                         const MergeGroup& group) {
  VELIN_CHECK(group.size() >= 2,
              "internal error: entered unreachable code: invariant: a merge group holds two or more members");
  const syntax::Stmt& first = *statements[group.front()];
  VELIN_CHECK(first.kind == syntax::StmtKind::kImportFrom, "a merge group holds `from`-imports alone");
  const auto& head = first.as<syntax::StmtImportFrom>();
  std::vector<std::string_view> members = collect_group_members(state.source, statements, group);
  // One statement whose names are not to be sorted keeps the whole group in first-seen order.
  const bool sorts = std::ranges::all_of(
      group, [&](size_t i) { return sorts_names_of(state.settings, state.source, *statements[i]); });
  if (members.size() >= 2 && sorts) sort_members(members);
  Merge merge{.group = group, .replacement = std::nullopt};
  if (std::optional<std::vector<ImportRow>> rows = pack_import_rows(state, head, members)) {
    merge.replacement = render_merged_import(state, head, members, *rows);
  }
  // Kept only when the replacement and the deletions of the folded members change the span.
  const source::SourceContext& source = state.source;
  const TextRange span =
      source::cell_full_lines_range(source, first.range.start, statements[group.back()]->range.end);
  std::vector<edit::Edit> edits;
  if (merge.replacement) edits.push_back(*merge.replacement);
  for (size_t k = 1; k < group.size(); ++k) {
    const TextRange own = statements[group[k]]->range;
    // Each folded statement goes with its full lines, so no blank line stays where it stood. The
    // first statement is left out, as the replacement covers it.
    edits.push_back(edit::Edit::deletion(source::cell_full_lines_range(source, own.start, own.end)));
  }
  const edit::SpanText after = edit::apply_edits_to_span(source.text(), span.start, span.end, edits);
  if (after == source.text().substr(span.start, span.end - span.start)) return std::nullopt;
  return merge;
}

std::optional<edit::Edit> render_merged_import(const ReflowState& state,
                                               const syntax::StmtImportFrom& statement,
                                               std::span<const std::string_view> members,
                                               std::span<const ImportRow> rows) {
  const std::string_view text = state.source.text();
  const TextRange range = statement.range;
  if (!starts_its_line_on_one_line(text, range)) return std::nullopt;
  // The statement's trailing comment, copied onto every row but the last when it holds a noqa
  // marker: the last row keeps the comment as written after the replaced range.
  std::string_view noqa;
  if (rows.size() >= 2) {
    const uint32_t line_end = source::line_end(text, range.end);
    for (const TextRange& comment : source::comments_in(state.source.comment_ranges(), range.end, line_end)) {
      if (source::is_own_line_offset(text, comment.start)) continue;
      const std::string_view comment_text = text.substr(comment.start, comment.end - comment.start);
      // Starts at the end of the statement, not at the comment, so the spacing before the comment
      // is copied too. `from a import x, y  # noqa` split in two gives `from a import x  # noqa`,
      // then `from a import y` followed by the original comment.
      if (primitives::comments::find_noqa_marker(comment_text))
        noqa = text.substr(range.end, comment.end - range.end);
      break;
    }
  }
  const uint32_t line = source::line_start(text, range.start);
  const std::string_view indentation = text.substr(line, range.start - line);
  const std::string head = module_head(statement);
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      out.append(state.line_break);
      out.append(indentation);
    }
    out.append(head);
    out.append(rows[r].gap);
    out.append("import ");
    for (size_t m = rows[r].first; m < rows[r].end; ++m) {
      if (m > rows[r].first) out.append(", ");
      out.append(members[m]);
    }
    if (r + 1 < rows.size()) out.append(noqa);
  }
  // The edit covers just the statement's range: the first row reuses the indentation already in
  // the text, and the later rows bring their own.
  return edit::replacement_edit(text, range.start, range.end, out);
}

}  // namespace velin::rules::reflow_imports
