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

// The settled-spacing shift of the line's first comment that has code in front of it, from the
// comments of `from` (the file's comments from the first that starts at or after the line's start).
int64_t trailing_comment_shift(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                               TextRange line, std::span<const TextRange> from) {
  std::string_view text = ctx.text();
  for (const TextRange& comment : from) {
    if (comment.end > line.end) break;
    if (source::is_own_line_offset(text, comment.start)) continue;
    return comments::comment_spacing_shift(ctx, cap.settling, comment, gap_before(ctx, comment.start),
                                           member.gap);
  }
  return 0;
}

// `width_removed_by_edits`, without the call for no edits (a row no stranded edit touches).
int64_t removed_within(std::string_view text, std::span<const edit::Edit> edits, uint32_t a, uint32_t b) {
  return edits.empty() ? 0 : edit::width_removed_by_edits(text, edits, a, b);
}

// What a member's row loses beside the text measured up to its anchor or line end: the gap's
// width, less what the stranded edits remove from the gap and from a one-line tail, and that
// tail, which becomes one space.
struct RowParts {
  int64_t less = 0;
  std::optional<int64_t> tail_width;
};

RowParts row_parts(const source::SourceContext& ctx, const AlignMember& member, std::optional<TextRange> tail,
                   std::span<const edit::Edit> stranded) {
  std::string_view text = ctx.text();
  RowParts parts;
  parts.less = static_cast<int64_t>(width_of(ctx, member.gap)) -
               removed_within(text, stranded, member.gap.start, member.gap.end);
  if (tail) {
    parts.less -= removed_within(text, stranded, tail->start, tail->end);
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
  return removed_within(text, stranded, member.line_start, member.gap.end);
}

// `aligned_row_width` with the stranded edits of the cap's stranding in hand; `end` is the end of
// the member's line and `comments` the file's comments from the first at or after its start (both
// read only without an explicit width).
size_t row_width_with(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                      std::optional<size_t> explicit_width, std::span<const edit::Edit> stranded,
                      const RowParts& parts, uint32_t end, std::span<const TextRange> comments) {
  std::string_view text = ctx.text();
  if (explicit_width) {
    return row_from(static_cast<int64_t>(*explicit_width) - removed_before_anchor(text, member, stranded),
                    parts.less, parts.tail_width);
  }
  const TextRange span(member.line_start, end);
  const int64_t whole = static_cast<int64_t>(width_of(ctx, span)) -
                        removed_within(text, stranded, span.start, span.end) -
                        trailing_comment_shift(ctx, member, cap, span, comments);
  return row_from(whole, parts.less, parts.tail_width);
}

// The first position of a sorted span at which `before(item, key)` is false, for keys that mostly
// come in rising order (the members of a group stand in source order): each answer steps on from
// the last for a few items before searching the rest, and a key below the last searches afresh.
template <class T, class Before>
class SortedCursor {
 public:
  SortedCursor(std::span<const T> items, Before before) : items_(items), before_(before) {}

  size_t seek(uint32_t key) {
    if (key < key_) pos_ = 0;
    key_ = key;
    for (int step = 0; step < 4; ++step, ++pos_) {
      if (pos_ == items_.size() || !before_(items_[pos_], key)) return pos_;
    }
    auto rest = items_.subspan(pos_);
    pos_ += static_cast<size_t>(
        std::partition_point(rest.begin(), rest.end(), [&](const T& item) { return before_(item, key); }) -
        rest.begin());
    return pos_;
  }

 private:
  std::span<const T> items_;
  Before before_;
  size_t pos_ = 0;
  uint32_t key_ = 0;
};

// The stranded edits a member's measurements may count. Each measured range (the gap, the
// one-line tail, the row up to the anchor and the whole line) lies within [lo, hi], and
// `width_removed_by_edits` counts only edits starting within its range: when no edit starts
// within [lo, hi], none is counted and the member is measured against no edits at all; else
// against the edits from the first that starts at or after `lo`, which the counting finds the
// same as in the whole list.
template <class Cursor>
std::span<const edit::Edit> edits_near(std::span<const edit::Edit> edits, Cursor& cursor, uint32_t lo,
                                       uint32_t hi) {
  const size_t first = cursor.seek(lo);
  if (first == edits.size() || edits[first].range.start > hi) return {};
  return edits.subspan(first);
}

}  // namespace

namespace {

// `rows_fit_unmeasured`, with the stranded edits of the cap's stranding in hand.
bool rows_within_cap(const source::SourceContext& ctx, std::span<const AlignMember> members,
                     const AlignSettings& settings, std::span<const edit::Edit> all_edits,
                     std::span<const RowShift> row_shifts) {
  const Cap& cap = *settings.cap;
  size_t widest = 0;
  size_t largest_shift = 0;
  for (const AlignMember& m : members) {
    widest = std::max(widest, m.compact_width);
    largest_shift = std::max(largest_shift, m.shift);
  }
  const std::string_view text = ctx.text();
  SortedCursor edit_cursor(all_edits, [](const edit::Edit& e, uint32_t at) { return e.range.start < at; });
  SortedCursor shift_cursor(row_shifts, [](const RowShift& s, uint32_t at) { return s.line_start < at; });
  for (const AlignMember& m : members) {
    const std::optional<TextRange> tail = one_line_tail(text, m);
    const uint32_t end = source::line_end(text, m.line_start);
    uint32_t lo = std::min(m.line_start, m.gap.start);
    uint32_t hi = std::max(m.gap.end, end);
    if (tail) {
      lo = std::min(lo, tail->start);
      hi = std::max(hi, tail->end);
    }
    if (!edits_near(all_edits, edit_cursor, lo, hi).empty()) return false;
    int64_t added = 0;
    for (size_t s = shift_cursor.seek(m.line_start);
         s < row_shifts.size() && row_shifts[s].line_start == m.line_start; ++s) {
      if (row_shifts[s].gap != m.gap) added += row_shifts[s].shift;
    }
    const size_t row_bound = (end - m.line_start) + 4 + static_cast<size_t>(std::max<int64_t>(added, 0));
    const size_t padding_bound = widest + largest_shift - m.compact_width;
    if (row_bound + padding_bound + settings.buffer > cap.line_length) return false;
  }
  return true;
}

}  // namespace

// No row can pass the cap at the largest padding the plan may give it (the widest compact width
// and the largest shift, less the member's own compact width), told without measuring the row:
// with no stranded edit near the member, its row is at most its line's bytes (a character is
// never wider than its bytes), 3 more for a trailing comment whose spacing settles (its blank
// loses at most 2, its marker's gap at most 1), 1 more for a tail that becomes one space, and the
// widening shifts other rows make on its line.
bool rows_fit_unmeasured(const source::SourceContext& ctx, std::span<const AlignMember> members,
                         const AlignSettings& settings, std::span<const RowShift> row_shifts) {
  auto stranded = pending::carried_stranded(ctx, settings.cap->stranding);
  return rows_within_cap(ctx, members, settings, stranded->edits, row_shifts);
}

// Whether the rows of `members` may change their plan under the settings' cap. They cannot when
// every member has one compact width and one shift while a lone member keeps the buffer: each run
// of any plan then gives every gap the buffer. Nor when no row can pass the cap
// (`rows_fit_unmeasured`): the plan is then the one made without rows. The stranded analysis is
// read first, as measuring the rows reads it.
bool rows_may_matter(const source::SourceContext& ctx, std::span<const AlignMember> members,
                     const AlignSettings& settings, std::span<const RowShift> row_shifts) {
  const Cap& cap = *settings.cap;
  auto stranded = pending::carried_stranded(ctx, cap.stranding);
  if (members.empty()) return false;
  bool one_column = true;
  for (const AlignMember& m : members) {
    one_column = one_column && m.compact_width == members[0].compact_width && m.shift == members[0].shift;
  }
  if (one_column && !settings.strip_singleton) return false;
  return !rows_within_cap(ctx, members, settings, stranded->edits, row_shifts);
}

size_t ExplicitRowWidth::operator()(size_t explicit_width) const {
  return row_from(static_cast<int64_t>(explicit_width), less, tail_width);
}

size_t aligned_row_width(const source::SourceContext& ctx, const AlignMember& member, const Cap& cap,
                         std::optional<size_t> explicit_width) {
  auto stranded = pending::carried_stranded(ctx, cap.stranding);
  const std::string_view text = ctx.text();
  const uint32_t end = explicit_width ? 0 : source::line_end(text, member.line_start);
  const std::span<const TextRange> comments = ctx.comment_ranges();
  const auto from = std::partition_point(comments.begin(), comments.end(),
                                         [&](const TextRange& c) { return c.start < member.line_start; });
  return row_width_with(ctx, member, cap, explicit_width, stranded->edits,
                        row_parts(ctx, member, one_line_tail(text, member), stranded->edits), end,
                        std::span<const TextRange>(from, comments.end()));
}

std::vector<RowWidth> collect_row_widths(const source::SourceContext& ctx,
                                         std::span<const AlignMember> members, const Cap& cap,
                                         std::span<const size_t> explicit_widths,
                                         std::span<const RowShift> row_shifts,
                                         std::vector<ExplicitRowWidth>* explicit_rows) {
  std::vector<RowWidth> rows;
  rows.reserve(members.size());
  if (explicit_rows != nullptr) explicit_rows->resize(members.size());
  const std::string_view text = ctx.text();
  auto stranded = pending::carried_stranded(ctx, cap.stranding);
  const std::span<const edit::Edit> all_edits = stranded->edits;
  SortedCursor edit_cursor(all_edits, [](const edit::Edit& e, uint32_t at) { return e.range.start < at; });
  SortedCursor shift_cursor(row_shifts, [](const RowShift& s, uint32_t at) { return s.line_start < at; });
  const std::span<const TextRange> comments = ctx.comment_ranges();
  SortedCursor comment_cursor(comments, [](const TextRange& c, uint32_t at) { return c.start < at; });
  for (size_t i = 0; i < members.size(); ++i) {
    const AlignMember& m = members[i];
    std::optional<size_t> explicit_width;
    if (i < explicit_widths.size()) explicit_width = explicit_widths[i];
    const std::optional<TextRange> tail = one_line_tail(text, m);
    const uint32_t end = explicit_width ? 0 : source::line_end(text, m.line_start);
    uint32_t lo = std::min(m.line_start, m.gap.start);
    uint32_t hi = std::max(m.gap.end, end);
    if (tail) {
      lo = std::min(lo, tail->start);
      hi = std::max(hi, tail->end);
    }
    const std::span<const edit::Edit> near = edits_near(all_edits, edit_cursor, lo, hi);
    const RowParts parts = row_parts(ctx, m, tail, near);
    const std::span<const TextRange> line_comments =
        explicit_width ? std::span<const TextRange>{} : comments.subspan(comment_cursor.seek(m.line_start));
    size_t width = row_width_with(ctx, m, cap, explicit_width, near, parts, end, line_comments);
    if (explicit_rows != nullptr) {
      (*explicit_rows)[i] = {.less = parts.less + removed_before_anchor(text, m, near),
                             .tail_width = parts.tail_width};
    }
    int64_t added = 0;
    for (size_t s = shift_cursor.seek(m.line_start);
         s < row_shifts.size() && row_shifts[s].line_start == m.line_start; ++s) {
      if (row_shifts[s].gap != m.gap) added += row_shifts[s].shift;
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
  if (settings.cap && rows_may_matter(ctx, members, settings, row_shifts)) {
    rows = collect_row_widths(ctx, members, *settings.cap, {}, row_shifts);
  }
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
