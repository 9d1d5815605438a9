#include "rule_primitives/future_layout/future_layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "primitives/slots/slots.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_registry/registry.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/saturating.h"

namespace velin::primitives::future_layout {

uint64_t FutureLayout::written_column(uint32_t offset) const {
  return ctx_.line_index().column_number(ctx_.text(), offset) - 1;
}

uint64_t FutureLayout::column_of(uint32_t offset) const {
  return saturating_add_signed(written_column(offset), primitives::slots::slot_shift_at(slots_, offset));
}

uint64_t FutureLayout::column_after_pending(uint32_t offset) const {
  const uint32_t line = source::line_start(ctx_.text(), offset);
  return primitives::edit::width_less_removed(
      column_of(offset), primitives::edit::width_removed_by_edits(ctx_, pending_, line, offset));
}

uint64_t FutureLayout::column_of(uint32_t offset, std::span<const primitives::edit::Edit> own,
                                 uint64_t measured) const {
  if (breaks(offset, own)) return measured;
  return saturating_add_signed(measured, primitives::slots::slot_shift_at(slots_, offset));
}

uint64_t FutureLayout::edited_column(uint32_t start, uint32_t end,
                                     std::span<const primitives::edit::Edit> own, uint64_t lead,
                                     int64_t shift) const {
  const std::string_view text = ctx_.text();
  const primitives::edit::SpanText edited = primitives::edit::apply_edits_to_span(text, start, end, own);
  const std::string_view written = edited.text();
  const size_t cut = written.find_last_of("\r\n");
  const bool broken = cut != std::string_view::npos;
  const std::string_view row = broken ? written.substr(cut + 1) : written;
  uint64_t width = source::display_width(row);
  if (!broken) width = saturating_add(width, std::min<uint64_t>(lead, INT64_MAX));
  // The pending edits met are those in the source text under the last row, counted back from
  // `end` by the row's length and cut at `end`'s line.
  const uint32_t row_length = static_cast<uint32_t>(std::min<size_t>(row.size(), end));
  const uint32_t from = std::max(source::line_start(text, end), end - row_length);
  width = primitives::edit::width_less_removed(
      width, primitives::edit::width_removed_by_edits(ctx_, pending_, from, end));
  return broken ? saturating_add_signed(width, shift) : width;
}

uint64_t FutureLayout::joined_width(std::string_view joined, uint32_t start, uint32_t end,
                                    std::span<const primitives::edit::Edit> own) const {
  const uint64_t width = source::display_width(joined);
  if (own.empty()) {
    return primitives::edit::width_less_removed(
        width, primitives::edit::width_removed_by_edits(ctx_, pending_, start, end));
  }
  std::vector<primitives::edit::Edit> met;
  auto e = std::partition_point(pending_.begin(), pending_.end(),
                                [&](const primitives::edit::Edit& x) { return x.range.start < start; });
  for (; e != pending_.end() && e->range.start <= end; ++e) {
    if (e->range.end > end) continue;
    // The own edits ascend by end too: the first ending at or after this one's start is the only
    // one that may touch it from the left or overlap it.
    auto r = std::partition_point(own.begin(), own.end(), [&](const primitives::edit::Edit& x) {
      return x.range.end < e->range.start;
    });
    const bool touches = r != own.end() && r->range.start <= e->range.end;
    if (!touches) met.push_back(*e);
  }
  return primitives::edit::width_less_removed(
      width, primitives::edit::width_removed_by_edits(ctx_, met, start, end));
}

bool FutureLayout::breaks(uint32_t offset, std::span<const primitives::edit::Edit> own) const {
  // Without own edits the prefix is the source row, which holds no line break.
  if (own.empty()) return false;
  const std::string_view text = ctx_.text();
  const primitives::edit::SpanText prefix =
      primitives::edit::apply_edits_to_span(text, source::line_start(text, offset), offset, own);
  return source::holds_line_break(prefix.text());
}

std::optional<uint64_t> FutureLayout::keyword_value_column(std::string_view name, uint64_t indent) const {
  if (!buffer_) return std::nullopt;
  // The name, the buffer align-equals puts before "=", then "=" and one space.
  return indent + source::display_width(name) + *buffer_ + 2;
}

size_t FutureLayout::breaks_before(uint32_t offset) const {
  const std::string_view text = ctx_.text();
  size_t breaks = 0;
  size_t i = offset;
  while (i > 0) {
    const char c = text[i - 1];
    if (c == '\n') {
      ++breaks;
      if (i > 1 && text[i - 2] == '\r') --i;
    } else if (c == '\r') {
      ++breaks;
    } else if (c != ' ' && c != '\t' && c != '\f') {
      break;
    }
    --i;
  }
  return breaks;
}

const Placement* FutureLayout::placement(uint32_t start, uint32_t end) const {
  if (seating_ == nullptr) return nullptr;
  auto found = seating_->placements.find(placement_key(start, end));
  return found == seating_->placements.end() ? nullptr : &found->second;
}

bool FutureLayout::kept_on_one_row(syntax::TextRange range) const {
  if (seating_ == nullptr) return false;
  return std::any_of(seating_->ranges.begin(), seating_->ranges.end(),
                     [&](const syntax::TextRange& r) { return r.contains_range(range); });
}

bool FutureLayout::signature_reshaped(const syntax::StmtFunctionDef& def) const {
  if (signatures_ == nullptr || def.parameters == nullptr) return false;
  return std::binary_search(signatures_->reshaped.begin(), signatures_->reshaped.end(),
                            def.parameters->range.start);
}

namespace {

/// The keyed rows of a dict written one entry per row, as align-colons' grouping procedure
/// (`cut_groups`) reads them: no row shares a line; a key spanning rows has no member; a row
/// suppressed for align-colons is skipped; a row follows the one before unless a blank line
/// kept before its key (none once the rows are sorted) stands between.
struct FutureRows {
  const FutureLayout& future;
  std::span<const FutureLayout::KeyedRow> rows;
  bool sorted;

  size_t size() const { return rows.size(); }
  aligner::ItemOutcome outcome(size_t i) const {
    const FutureLayout::KeyedRow& row = rows[i];
    if (row.key_spans_rows) return aligner::ItemOutcome::kNone;
    const std::string_view text = future.context().text();
    const bool suppressed =
        suppression::is_suppressed(future.context().suppressions(), source::line_start(text, row.key_start),
                                   source::line_end(text, row.key_start), rules::RuleId::kAlignColons);
    return suppressed ? aligner::ItemOutcome::kSkipped : aligner::ItemOutcome::kMember;
  }
  bool alone(size_t) const { return false; }
  bool follows(size_t, size_t i) const { return sorted || future.breaks_before(rows[i].key_start) <= 1; }
  bool ends_group(size_t) const { return false; }
};

}  // namespace

std::vector<std::vector<uint32_t>> FutureLayout::colon_runs(std::span<const KeyedRow> rows,
                                                            bool sorted) const {
  std::vector<std::vector<uint32_t>> runs;
  aligner::cut_groups(FutureRows{*this, rows, sorted}, [&](size_t i, bool fresh) {
    if (fresh) runs.emplace_back();
    runs.back().push_back(rows[i].index);
  });
  return runs;
}

}  // namespace velin::primitives::future_layout
