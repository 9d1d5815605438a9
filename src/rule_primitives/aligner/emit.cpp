#include "rule_primitives/aligner/emit.h"

#include <algorithm>
#include <limits>

#include "primitives/comments/comment_spacing.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/context_queries.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"

namespace velin::primitives::aligner {

namespace {

size_t width_of(const source::SourceContext& ctx, TextRange range) {
  return source::display_width(ctx, range.start, range.end);
}

// The tail when it will become one space: present and on one line.
std::optional<TextRange> one_line_tail(std::string_view text, const AlignMember& member) {
  if (!member.tail ||
      holds_line_break(text.substr(member.tail->start, member.tail->end - member.tail->start))) {
    return std::nullopt;
  }
  return member.tail;
}

// The edit that makes `gap` exactly `count` spaces, or nothing when it already is.
std::optional<edit::Edit> spaces_edit(std::string_view text, TextRange gap, size_t count) {
  std::string_view old = text.substr(gap.start, gap.end - gap.start);
  if (old.size() == count && old.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
  if (count == 0) return edit::Edit::deletion(gap);
  return edit::Edit::replacement(gap, std::string(count, ' '));
}

// Gap edits and tail edits of a group, in that order: the tail edits of `single_space_edits`
// over `collect_tails`, appended in place without the lists between.
std::vector<edit::Edit> with_tail_edits(const source::SourceContext& ctx,
                                        std::span<const AlignMember> members, std::vector<edit::Edit> gaps) {
  std::string_view text = ctx.text();
  for (const AlignMember& m : members) {
    if (std::optional<TextRange> tail = one_line_tail(text, m)) {
      if (auto e = spaces_edit(text, *tail, 1)) gaps.push_back(std::move(*e));
    }
  }
  return gaps;
}

int64_t clamp_to_size(int64_t value) { return std::max<int64_t>(value, 0); }

// The settled-spacing shift of the line's first comment that has code in front of it.
int64_t trailing_comment_shift(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                               TextRange line) {
  std::string_view text = ctx.text();
  // Every comment starts with "#": a line without one holds none, and the table is not searched.
  if (line.slice(text).find('#') == std::string_view::npos) return 0;
  for (const TextRange& comment : source::comments_in(ctx.comment_ranges(), line.start, line.end)) {
    if (source::is_own_line_offset(text, comment.start)) continue;
    return comments::comment_spacing_shift(ctx, cap.settling, comment, gap_before(ctx, comment.start),
                                           member.gap);
  }
  return 0;
}

// What a member's row loses beside the text measured up to its anchor or line end: the gap's
// width, less what the stranded edits remove from the gap and from a one-line tail, and that
// tail, which becomes one space.
struct RowParts {
  int64_t less = 0;
  std::optional<int64_t> tail_width;
};

RowParts row_parts(const source::SourceContext& ctx, const AlignMember& member,
                   std::span<const edit::Edit> stranded) {
  std::string_view text = ctx.text();
  RowParts parts;
  parts.less = static_cast<int64_t>(width_of(ctx, member.gap)) -
               edit::width_removed_by_edits(text, stranded, member.gap.start, member.gap.end);
  if (std::optional<TextRange> tail = one_line_tail(text, member)) {
    parts.less -= edit::width_removed_by_edits(text, stranded, tail->start, tail->end);
    parts.tail_width = static_cast<int64_t>(width_of(ctx, *tail));
  }
  return parts;
}

// `whole` columns less `less`, then with a one-line tail of `tail_width` as one space; never
// below 0.
size_t row_from(int64_t whole, int64_t less, std::optional<int64_t> tail_width) {
  int64_t width = clamp_to_size(whole - less);
  if (tail_width) width = clamp_to_size(width - *tail_width + 1);
  return static_cast<size_t>(width);
}

// The part of an explicit row's loss that the edits before the anchor make.
int64_t removed_before_anchor(std::string_view text, const AlignMember& member,
                              std::span<const edit::Edit> stranded) {
  return edit::width_removed_by_edits(text, stranded, member.line_start, member.gap.end);
}

// `aligned_row_width` with the stranded edits of the cap's stranding in hand.
size_t row_width_with(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                      std::optional<size_t> explicit_width, std::span<const edit::Edit> stranded,
                      const RowParts& parts) {
  std::string_view text = ctx.text();
  if (explicit_width) {
    return row_from(static_cast<int64_t>(*explicit_width) - removed_before_anchor(text, member, stranded),
                    parts.less, parts.tail_width);
  }
  const TextRange span(member.line_start, source::line_end(text, member.line_start));
  const int64_t whole = static_cast<int64_t>(width_of(ctx, span)) -
                        edit::width_removed_by_edits(text, stranded, span.start, span.end) -
                        trailing_comment_shift(ctx, member, cap, span);
  return row_from(whole, parts.less, parts.tail_width);
}

}  // namespace

size_t ExplicitRowWidth::operator()(size_t explicit_width) const {
  return row_from(static_cast<int64_t>(explicit_width), less, tail_width);
}

size_t aligned_row_width(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                         std::optional<size_t> explicit_width) {
  auto stranded = pending::carried_stranded(ctx, cap.stranding);
  return row_width_with(ctx, member, cap, explicit_width, stranded->edits,
                        row_parts(ctx, member, stranded->edits));
}

std::vector<RowWidth> collect_row_widths(const source::SourceContext& ctx,
                                         std::span<const AlignMember> members, const Cap& cap,
                                         std::span<const size_t> explicit_widths,
                                         std::span<const RowShift> row_shifts,
                                         std::vector<ExplicitRowWidth>* explicit_rows) {
  std::vector<RowWidth> rows;
  rows.reserve(members.size());
  if (explicit_rows != nullptr) explicit_rows->resize(members.size());
  auto stranded = pending::carried_stranded(ctx, cap.stranding);
  for (size_t i = 0; i < members.size(); ++i) {
    const AlignMember& m = members[i];
    std::optional<size_t> explicit_width;
    if (i < explicit_widths.size()) explicit_width = explicit_widths[i];
    const RowParts parts = row_parts(ctx, m, stranded->edits);
    size_t width = row_width_with(ctx, m, cap, explicit_width, stranded->edits, parts);
    if (explicit_rows != nullptr) {
      (*explicit_rows)[i] = {.less = parts.less + removed_before_anchor(ctx.text(), m, stranded->edits),
                             .tail_width = parts.tail_width};
    }
    auto first = std::lower_bound(row_shifts.begin(), row_shifts.end(), m.line_start,
                                  [](const RowShift& s, uint32_t at) { return s.line_start < at; });
    int64_t added = 0;
    for (auto it = first; it != row_shifts.end() && it->line_start == m.line_start; ++it) {
      if (it->gap != m.gap) added += it->shift;
    }
    width = edit::width_less_removed(width, -added);
    rows.push_back(RowWidth{.alternative = std::nullopt, .width = width});
  }
  return rows;
}

size_t unaligned_column(const AlignMember& member, size_t compact_width, const AlignSettings& settings) {
  return member.indent_width + compact_width + (settings.strip_singleton ? 0 : settings.buffer);
}

std::vector<size_t> plan_group_columns(const source::SourceContext& ctx, std::span<const AlignMember> members,
                                       const AlignSettings& settings, std::span<const RowShift> row_shifts,
                                       std::span<const size_t> explicit_widths, bool alignable) {
  if (!alignable) {
    std::vector<size_t> columns;
    columns.reserve(members.size());
    for (const AlignMember& m : members) columns.push_back(unaligned_column(m, m.compact_width, settings));
    return columns;
  }
  std::vector<RowWidth> rows;
  if (settings.cap) rows = collect_row_widths(ctx, members, *settings.cap, explicit_widths, row_shifts);
  std::vector<ColumnRun> runs = plan_columns(members, rows, settings);
  return collect_row_columns(members, runs, settings);
}

int64_t shifted_row_change(const source::SourceContext& ctx, const AlignMember& member, size_t column) {
  std::string_view text = ctx.text();
  int64_t change = static_cast<int64_t>(column) - static_cast<int64_t>(member.indent_width) -
                   static_cast<int64_t>(member.compact_width) -
                   static_cast<int64_t>(width_of(ctx, member.gap));
  if (std::optional<TextRange> tail = one_line_tail(text, member)) {
    change += 1 - static_cast<int64_t>(width_of(ctx, *tail));
  }
  return change;
}

std::vector<edit::Edit> pad_to_column(const source::SourceContext& ctx, std::span<const AlignMember> members,
                                      const AlignSettings& settings, std::span<const RowShift> row_shifts) {
  std::vector<RowWidth> rows;
  if (settings.cap) rows = collect_row_widths(ctx, members, *settings.cap, {}, row_shifts);
  std::vector<edit::Edit> edits;
  for (const ColumnRun& run : plan_columns(members, rows, settings)) {
    // `gap_spaces` with the run's largest shift and buffer in hand: the run's members share them.
    size_t reach = run.column + run_shift(members, run) + run_buffer(run, settings);
    for (size_t i = run.first; i < run.end; ++i) {
      if (auto e =
              spaces_edit(ctx.text(), members[i].gap, reach - members[i].shift - members[i].compact_width)) {
        edits.push_back(std::move(*e));
      }
    }
  }
  return edits;
}

std::vector<edit::Edit> pad_gaps_to_buffer(const source::SourceContext& ctx,
                                           std::span<const AlignMember> members, size_t buffer) {
  std::vector<edit::Edit> edits;
  for (const AlignMember& m : members) {
    if (auto e = spaces_edit(ctx.text(), m.gap, buffer)) edits.push_back(std::move(*e));
  }
  return edits;
}

std::vector<TextRange> collect_tails(const source::SourceContext& ctx, std::span<const AlignMember> members) {
  std::vector<TextRange> tails;
  for (const AlignMember& m : members) {
    if (std::optional<TextRange> tail = one_line_tail(ctx.text(), m)) tails.push_back(*tail);
  }
  return tails;
}

std::vector<edit::Edit> single_space_edits(const source::SourceContext& ctx,
                                           std::span<const TextRange> ranges) {
  std::vector<edit::Edit> edits;
  for (const TextRange& range : ranges) {
    if (auto e = spaces_edit(ctx.text(), range, 1)) edits.push_back(std::move(*e));
  }
  return edits;
}

void record_run_edits(AlignWalker& walker, std::vector<edit::Edit> edits) {
  if (edits.empty()) return;
  for (const edit::Edit& e : edits) record_emitted(walker, e);
  walker.fixes.push_back(std::move(edits));
}

void align_run(AlignWalker& walker, std::span<const AlignMember> members) {
  const source::SourceContext& ctx = *walker.context;
  std::vector<edit::Edit> gaps = run_is_alignable(members, walker)
                                     ? pad_to_column(ctx, members, walker.settings, walker.shifts())
                                     : pad_gaps_to_buffer(ctx, members, walker.settings.buffer);
  record_run_edits(walker, with_tail_edits(ctx, members, std::move(gaps)));
}

void flush_aligned_run(AlignWalker& walker, std::span<const AlignMember> members) {
  if (!run_is_alignable(members, walker)) return;
  const source::SourceContext& ctx = *walker.context;
  record_run_edits(
      walker, with_tail_edits(ctx, members, pad_to_column(ctx, members, walker.settings, walker.shifts())));
}

}  // namespace velin::primitives::aligner
