#include "rules/normalize_comment_spacing/normalize_comment_spacing.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "rule_primitives/aligner/members.h"
#include "source/context_queries.h"
#include "source/line_queries.h"
#include "source/lines.h"
#include "source/token_queries.h"

namespace velin::rules::normalize_comment_spacing {
namespace {

using diagnostics::Edit;
using syntax::TextRange;

/// True when a notebook cell begins after `a` and no later than `b`.
bool cell_begins_between(const source::CellBoundaries& cells, uint32_t a, uint32_t b) {
  auto cell = std::upper_bound(cells.begin(), cells.end(), a);
  return cell != cells.end() && *cell <= b;
}

}  // namespace

std::vector<bool> mark_block_comments(const source::SourceContext& ctx) {
  std::string_view text = ctx.text();
  std::span<const TextRange> comments = ctx.comment_ranges();
  std::vector<bool> block(comments.size(), false);
  // The column of an own-line comment: only blanks stand before it, so bytes count characters.
  auto own_line_column = [&](TextRange c) -> std::optional<uint32_t> {
    if (!source::is_own_line_offset(text, c.start)) return std::nullopt;
    return c.start - source::line_start(text, c.start);
  };
  std::optional<uint32_t> previous = comments.empty() ? std::nullopt : own_line_column(comments[0]);
  for (size_t i = 1; i < comments.size(); ++i) {
    std::optional<uint32_t> current = own_line_column(comments[i]);
    if (previous && current && *previous == *current &&
        source::on_following_line(ctx, comments[i - 1].start, comments[i].start) &&
        !cell_begins_between(ctx.cell_boundaries(), comments[i - 1].start, comments[i].start)) {
      block[i - 1] = true;
      block[i] = true;
    }
    previous = current;
  }
  return block;
}

std::vector<Edit> normalize_comment_gap(const source::SourceContext& ctx, TextRange comment, bool block) {
  std::string_view text = ctx.text();
  std::vector<Edit> edits;
  if (!source::is_own_line_offset(text, comment.start)) {
    TextRange gap = primitives::aligner::gap_before(ctx, comment.start);
    if (gap.length() <= 1) edits.push_back(Edit::replacement(gap, "  "));
  }
  if (auto marks = source::comment_marker_gap(text, comment.start, comment.end, block)) {
    std::string_view want = marks->has_text ? " " : "";
    // A comment of marks alone has an empty gap at its end: nothing to do.
    if (marks->gap.slice(text) != want) edits.push_back(Edit::replacement(marks->gap, std::string(want)));
  }
  return edits;
}

std::vector<diagnostics::Fix> NormalizeCommentSpacing::rewrite(const source::SourceContext& source) const {
  std::vector<diagnostics::Fix> fixes;
  std::span<const TextRange> comments = source.comment_ranges();
  if (comments.empty()) return fixes;
  std::vector<bool> block = mark_block_comments(source);
  for (size_t i = 0; i < comments.size(); ++i) {
    std::vector<Edit> edits = normalize_comment_gap(source, comments[i], block[i]);
    if (edits.empty()) continue;
    // A comment inside an f-string's replacement field may be part of a `{x=}` debug text, which
    // the program prints: its spacing is left as written.
    if (source::interpolation_depth_at(source.interpolated_ranges(), comments[i].start) > 0) continue;
    fixes.push_back(diagnostics::Fix{std::move(edits)});
  }
  return fixes;
}

}  // namespace velin::rules::normalize_comment_spacing
