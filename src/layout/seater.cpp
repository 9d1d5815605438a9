#include "layout/seater.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "layout/signatures.h"
#include "primitives/slots/slots.h"
#include "primitives/travel/travel.h"
#include "rule_primitives/layout/candidates.h"
#include "rule_primitives/one_row/one_row.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/edit/edit_widths.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/saturating.h"
#include "support/utf8.h"

namespace velin::layout {
namespace {

namespace edit = primitives::edit;
namespace one_row = primitives::one_row;

/// The first "\n" or "\r" at or after `offset`, or the end of the text.
uint32_t row_end(std::string_view text, uint32_t offset) {
  size_t i = offset;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return static_cast<uint32_t>(i);
}

/// True when `offset` lies inside one of `edits` (sorted by start): start <= offset < end.
bool inside_edit(std::span<const Edit> edits, uint32_t offset) {
  for (const Edit& e : edits) {
    if (e.range.start > offset) break;
    if (offset < e.range.end) return true;
  }
  return false;
}

/// The first range of `ranges` (ascending) that starts at or after `from`.
std::span<const TextRange>::iterator first_from(std::span<const TextRange> ranges, uint32_t from) {
  return std::lower_bound(ranges.begin(), ranges.end(), from,
                          [](const TextRange& r, uint32_t value) { return r.start < value; });
}

/// Of the collections of `collections` (ascending) within [from, to) and outside every
/// `rewrites` edit, the one that ends last: the last that is not nested in another.
std::optional<TextRange> last_collection_within(std::span<const TextRange> collections,
                                                std::span<const Edit> rewrites, uint32_t from, uint32_t to) {
  std::optional<TextRange> last;
  for (auto it = first_from(collections, from); it != collections.end() && it->start < to; ++it) {
    if (it->end <= to && !inside_edit(rewrites, it->start) && (!last || it->end > last->end)) last = *it;
  }
  return last;
}

/// True when `offset` lies inside a collection of `collections` (ascending) that opens at or
/// after `from`, outside every `rewrites` edit.
bool inside_collection(std::span<const TextRange> collections, std::span<const Edit> rewrites, uint32_t from,
                       uint32_t offset) {
  for (auto it = first_from(collections, from); it != collections.end() && it->start < offset; ++it) {
    if (offset < it->end && !inside_edit(rewrites, it->start)) return true;
  }
  return false;
}

bool is_opening(syntax::TokenKind kind) {
  return kind == syntax::TokenKind::kLpar || kind == syntax::TokenKind::kLsqb ||
         kind == syntax::TokenKind::kLbrace;
}
bool is_closing(syntax::TokenKind kind) {
  return kind == syntax::TokenKind::kRpar || kind == syntax::TokenKind::kRsqb ||
         kind == syntax::TokenKind::kRbrace;
}

}  // namespace

SeatingCell::Borrow::Borrow(SeatingCell& cell) : cell_(cell) {
  VELIN_CHECK(!cell_.borrowed_, "already mutably borrowed: the seating output has one writer at a time");
  cell_.borrowed_ = true;
}

SeatingCell::Borrow::~Borrow() { cell_.borrowed_ = false; }

SeatingRecord SeatingCell::take() && {
  VELIN_CHECK(!borrowed_, "already mutably borrowed: the seating output has one writer at a time");
  return std::move(record_);
}

const syntax::Parameters* SeatingContext::callee_parameters(const syntax::Expr& callee) const {
  const RejoinTargets* targets = one_row.rejoin.targets.get();
  if (targets == nullptr || !callee.is<syntax::ExprName>()) return nullptr;
  auto found = targets->references.find(callee.range.start);
  return found == targets->references.end() ? nullptr : found->second->parameters;
}

bool SeatingContext::signature_reshaped(const syntax::StmtFunctionDef& def) const {
  // The test `collect_reshaped_signatures` lists the reshaped signatures by, asked of the one
  // definition: the walk enters few of them, and a run that passes every statement by none.
  return signatures != nullptr && def.parameters != nullptr && !one_row_as_written_fits(*signatures, def) &&
         measure_signature(*signatures, def).kind == SignatureForm::kNoOneRow;
}

uint32_t SeatingContext::logical_line_start(uint32_t offset) const {
  // The walk asks along one statement again and again: the last answer holds from itself up to
  // the end of the first token read after it (the next newline's end once they are listed).
  if (offset >= line_answer && offset < line_answer_until) return line_answer;
  const std::span<const syntax::Token> tokens = ctx.tokens();
  if (!newlines_listed && short_scans < kShortScans) {
    // The first questions are answered by a short scan back over the tokens before `offset`:
    // a seater that measures a few rows of a file never lists the newlines of all of it.
    ++short_scans;
    auto it = std::partition_point(tokens.begin(), tokens.end(),
                                   [&](const syntax::Token& t) { return t.range.end <= offset; });
    // No newline ends between the answer and the end of the first token ending after `offset`.
    const uint32_t until = it == tokens.end() ? std::numeric_limits<uint32_t>::max() : it->range.end;
    for (size_t n = 0; n < kShortScanTokens && it != tokens.begin(); ++n) {
      --it;
      if (it->kind == syntax::TokenKind::kNewline) return remember_line(it->range.end, until);
    }
    if (it == tokens.begin()) return remember_line(0, until);
  }
  if (!newlines_listed) {
    for (const syntax::Token& token : tokens) {
      if (token.kind == syntax::TokenKind::kNewline) newline_ends.push_back(token.range.end);
    }
    newlines_listed = true;
  }
  // The index of the first newline end after `offset`; the last answer's is tried first.
  size_t k = last_line;
  if (!((k == 0 || newline_ends[k - 1] <= offset) &&
        (k == newline_ends.size() || newline_ends[k] > offset))) {
    k = static_cast<size_t>(std::upper_bound(newline_ends.begin(), newline_ends.end(), offset) -
                            newline_ends.begin());
    last_line = k;
  }
  return remember_line(k == 0 ? 0 : newline_ends[k - 1],
                       k == newline_ends.size() ? std::numeric_limits<uint32_t>::max() : newline_ends[k]);
}

uint64_t SeatingContext::largest_slot_shift() const {
  if (!slot_shift_bound) {
    int64_t largest = 0;
    for (const primitives::columns::ColumnSlot& slot : columns.get().slots)
      largest = std::max(largest, slot.shift);
    slot_shift_bound = static_cast<uint64_t>(largest);
  }
  return *slot_shift_bound;
}

bool SeatingContext::pending_edit_touches(uint32_t start, uint32_t end) const {
  const std::span<const TextRange> spans = pending_edit_spans();
  auto it = std::lower_bound(spans.begin(), spans.end(), start,
                             [](const TextRange& r, uint32_t value) { return r.end < value; });
  return it != spans.end() && it->start <= end;
}

std::span<const TextRange> SeatingContext::pending_edit_spans() const {
  if (!edited_listed) {
    for (std::span<const Edit> edits : {forecast.edits(), one_row.rewrites.edits()}) {
      for (const Edit& e : edits)
        edited_spans.push_back(e.range);
    }
    std::sort(edited_spans.begin(), edited_spans.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    // Merged into disjoint ranges, so that one binary search answers.
    size_t kept = 0;
    for (const TextRange& r : edited_spans) {
      if (kept > 0 && r.start <= edited_spans[kept - 1].end) {
        edited_spans[kept - 1] =
            TextRange(edited_spans[kept - 1].start, std::max(edited_spans[kept - 1].end, r.end));
      } else {
        edited_spans[kept++] = r;
      }
    }
    edited_spans.resize(kept);
    edited_listed = true;
  }
  return edited_spans;
}

edit::SpanText CallSeater::edited(uint32_t start, uint32_t end) const {
  return edit::apply_edits_to_span(shared_.ctx.text(), start, end, own_);
}

uint64_t CallSeater::seat_prefix_width(uint32_t offset, bool with_reservations) const {
  const source::SourceContext& ctx = shared_.ctx;
  uint32_t from = std::max(shared_.logical_line_start(offset), frame_.span.start);
  if (from == 0 && source::starts_with_bom(ctx.text())) from = std::min<uint32_t>(3, offset);
  VELIN_CHECK(from <= offset, "assertion failed: start.raw <= end.raw");
  const uint32_t row_start = source::line_start(ctx.text(), offset);
  if (from >= row_start && !touches_own_edit(from, offset)) {
    // The prefix lies on the offset's row and no own edit reaches it: it is the source text,
    // without a line break, and no scan for one is needed. It is written from the span's column.
    uint64_t width = saturating_add(shared_.future_layout().row_width(from, offset),
                                    static_cast<int64_t>(std::min<uint64_t>(frame_.start_column, INT64_MAX)));
    if (with_reservations && !frame_.fixed) width = reserved_column(row_start, offset, width);
    return width;
  }
  if (from < row_start && !touches_own_edit(row_start, offset)) {
    // The prefix spans lines and no own edit reaches the offset's row: the edited prefix still
    // breaks there and its last row is the source row.
    uint64_t width = shared_.future_layout().row_width(row_start, offset);
    width = saturating_add(width, frame_.shift);
    if (with_reservations && !frame_.fixed) width = reserved_column(row_start, offset, width);
    return width;
  }
  const primitives::future_layout::FutureLayout future = shared_.future_layout();
  uint64_t width = future.edited_column(from, offset, own_, frame_.start_column, frame_.shift);
  if (with_reservations && !frame_.fixed) width = future.column_of(offset, own_, width);
  return width;
}

uint64_t CallSeater::seat_suffix_width(uint32_t offset, std::optional<uint32_t> list_start) const {
  const source::SourceContext& ctx = shared_.ctx;
  const std::string_view text = ctx.text();
  const std::span<const Edit> rewrites = shared_.one_row.rewrites.edits();
  const uint32_t line_end = row_end(text, offset);
  uint32_t limit = std::min(line_end, frame_.span.end);
  std::span<const TextRange> calls = primitives::layout::reflowable_calls(ctx);
  if (list_start && shared_.one_row.expands_literals && line_end < frame_.span.end) {
    std::span<const TextRange> collections = primitives::layout::reflowable_collections(ctx);
    if (auto last =
            last_collection_within(collections, rewrites, source::line_start(text, *list_start), offset)) {
      // The row holds collections before `offset` (those of the argument list among them),
      // which reflow-collections measures against the rest of the row: broken where a later
      // collection explodes, or at a call that stands outside the collections after them. It is
      // measured from the last of them when the row runs on from it.
      const uint32_t from =
          source::holds_line_break(text.substr(last->end, offset - last->end)) ? offset : last->end;
      one_row::TailMemo memo;
      const primitives::future_layout::FutureLayout future = shared_.future_layout();
      const uint64_t tail =
          edit::width_less_removed(one_row::line_tail_width(shared_.one_row, future, from, memo),
                                   static_cast<int64_t>(future.row_width(from, offset)));
      for (auto it = first_from(calls, offset); it != calls.end() && it->start < line_end; ++it) {
        if (inside_edit(rewrites, it->start) || inside_collection(collections, rewrites, offset, it->start))
          continue;
        return std::min<uint64_t>(tail, shared_.rewrites_layout().row_width(offset, it->start + 1));
      }
      return tail;
    }
  }
  auto first_call_from = [&](uint32_t from) -> std::optional<uint32_t> {
    for (auto it = first_from(calls, from); it != calls.end() && it->start < limit; ++it) {
      if (!inside_edit(rewrites, it->start)) return it->start + 1;
    }
    return std::nullopt;
  };
  std::optional<uint32_t> stop = first_call_from(offset);
  if (shared_.one_row.expands_literals) {
    const uint32_t bound = stop.value_or(limit);
    std::span<const TextRange> collections = primitives::layout::reflowable_collections(ctx);
    auto candidate = first_from(collections, offset);
    while (candidate != collections.end() && candidate->start < bound &&
           inside_edit(rewrites, candidate->start)) {
      ++candidate;
    }
    if (candidate != collections.end() && candidate->start < bound) {
      // A collection opened earlier on the line that explodes breaks the row before this one.
      bool broken_before = false;
      one_row::TailMemo memo;
      const primitives::future_layout::FutureLayout future = shared_.future_layout();
      for (auto it = first_from(collections, source::line_start(text, offset));
           it != candidate && !broken_before; ++it) {
        if (inside_edit(rewrites, it->start)) continue;
        if (source::holds_line_break(it->slice(text))) {
          broken_before = true;
          break;
        }
        uint64_t body = future.row_width(it->start, it->end);
        uint64_t tail = one_row::line_tail_width(shared_.one_row, future, it->end, memo);
        broken_before = future.written_column(it->start) + body + tail > shared_.one_row.code_line_length;
      }
      if (!broken_before) {
        stop = candidate->start + 1;
      } else if (stop && *stop > candidate->start && *stop < candidate->end) {
        // The row breaks before this collection, which is then measured on a shorter row and
        // keeps its own: the calls inside it are no break points of this row either.
        stop = first_call_from(candidate->end);
      }
    }
  }
  // The row breaks after the "(" of `stop`'s call or collection: the stretch up to it is what
  // follows `offset` there.
  if (stop) return shared_.rewrites_layout().row_width(offset, *stop);
  uint64_t out = shared_.future_layout().code_width(offset, limit);
  if (line_end >= frame_.span.end) out = saturating_add(out, static_cast<int64_t>(frame_.extra_tail));
  return out;
}

uint32_t CallSeater::row_end_of(uint32_t offset) const {
  const std::string_view text = shared_.ctx.text();
  if (offset >= text.size()) return static_cast<uint32_t>(text.size());
  const char* data = text.data();
  const void* lf = std::memchr(data + offset, '\n', text.size() - offset);
  const size_t end = lf == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(lf) - data);
  const void* cr = std::memchr(data + offset, '\r', end - offset);
  return static_cast<uint32_t>(cr == nullptr ? end
                                             : static_cast<size_t>(static_cast<const char*>(cr) - data));
}

bool CallSeater::row_fits_as_written(uint32_t row_start, uint32_t row_end, bool printable) const {
  if (!frame_keeps_rows()) return false;
  if (row_start != fitting_row_start_) {
    // What holds of the row whatever this seater has written: asked again for every call on it.
    fitting_row_start_ = row_start;
    fitting_row_ = false;
    const std::string_view text = shared_.ctx.text();
    // One byte is one column on the row; every width the seater measures there is a piece of it.
    if (!printable && !is_printable_ascii(text.substr(row_start, row_end - row_start))) return false;
    // The aligners' columns alone move the row: no own or pending edit touches it (below). Most
    // rows fit even with the largest shift of the file, and no slot of theirs is looked up.
    const primitives::columns::ColumnsAnalysis& columns = shared_.columns.get();
    const uint64_t width = row_end - row_start;
    if (shared_.fits_with_largest_shift(width)) {
      fitting_row_ = true;
    } else {
      const primitives::future_layout::FutureLayout future(shared_.ctx, columns);
      fitting_row_ = width + future.largest_shift(row_start, row_end) <= shared_.one_row.code_line_length;
    }
  }
  return fitting_row_ && !touches_own_edit(row_start, row_end) &&
         !shared_.pending_edit_touches(row_start, row_end);
}

bool CallSeater::span_fits_as_written() const {
  if (!frame_.fixed) return false;
  if (!fitting_span_) {
    // A one-row span is measured from its own start at `start_column`: a prefix is the frame's
    // column plus the text before the offset on the span, a list its own text, and a suffix at
    // most the rest of the span (to its end, or to a later "(" on it) plus the extra tail. With
    // one byte a column and no pending edit there, their sum is at most the span's width on top.
    const TextRange span = frame_.span;
    const std::string_view text = shared_.ctx.text().substr(span.start, span.end - span.start);
    const uint64_t budget = shared_.one_row.code_line_length;
    fitting_span_ = frame_.start_column <= budget && frame_.extra_tail <= budget - frame_.start_column &&
                    text.size() <= budget - frame_.start_column - frame_.extra_tail &&
                    is_printable_ascii(text) && !shared_.pending_edit_touches(span.start, span.end);
  }
  return *fitting_span_ && !touches_own_edit(frame_.span.start, frame_.span.end);
}

uint64_t CallSeater::seat_base_indent(uint32_t offset) const {
  const source::SourceContext& ctx = shared_.ctx;
  const std::string_view text = ctx.text();
  std::span<const syntax::Token> tokens = ctx.tokens();
  uint32_t line = source::line_start(text, offset);
  uint32_t origin = offset;
  auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                             [](const syntax::Token& t, uint32_t value) { return t.range.start < value; });
  int64_t depth = 0;
  while (it != tokens.begin()) {
    --it;
    const syntax::Token& token = *it;
    if (token.kind == syntax::TokenKind::kNewline) break;
    if (depth == 0 && token.range.start < line) break;
    if (is_closing(token.kind)) {
      ++depth;
    } else if (is_opening(token.kind)) {
      if (depth == 0) continue;
      if (depth == 1 && token.range.start < line) {
        line = source::line_start(text, token.range.start);
        origin = token.range.start;
      }
      --depth;
    }
  }
  const uint32_t m = std::max(origin, frame_.span.start);
  if (frame_.fixed && !source::holds_line_break(text.substr(frame_.span.start, m - frame_.span.start))) {
    return frame_.fixed_base;
  }
  const uint32_t from = std::max(shared_.logical_line_start(m), frame_.span.start);
  // When no own edit reaches the row of `m` (nor the line break before it), the last row of the
  // edited prefix is the source text of that row from `from` on: no edit is applied to find it.
  const uint32_t row_start = source::line_start(text, m);
  const uint32_t row = std::max(from, row_start);
  if ((row_start == 0 || text[row_start - 1] == '\n' || text[row_start - 1] == '\r') &&
      !touches_own_edit(row, m)) {
    return primitives::travel::indent_chars(text.substr(row, m - row));
  }
  edit::SpanText prefix = edited(from, m);
  return primitives::travel::indent_chars(last_row(prefix.text()));
}

uint64_t CallSeater::reserved_column(uint32_t row_start, uint32_t offset, uint64_t width) const {
  // No own edit on the row before `offset`: the edited prefix is the source row, which holds no
  // line break, so the slot's shift applies without a scan of the row.
  const std::span<const Edit> own =
      touches_own_edit(row_start, offset) ? std::span<const Edit>(own_) : std::span<const Edit>();
  return shared_.future_layout().column_of(offset, own, width);
}

bool CallSeater::touches_own_edit(uint32_t row_start, uint32_t offset) const {
  // Own edits never overlap: the last one starting before `offset` ends latest.
  auto it = std::upper_bound(own_.begin(), own_.end(), offset,
                             [](uint32_t value, const Edit& e) { return value < e.range.start; });
  return it != own_.begin() && std::prev(it)->range.end >= row_start;
}

Placement CallSeater::seat_placement(const syntax::Expr& node) const {
  return Placement{seat_prefix_width(node.range.start, true), seat_base_indent(node.range.start),
                   frame_.shift, seat_suffix_width(node.range.end)};
}

void CallSeater::push_replacement(uint32_t start, uint32_t end, std::string_view text) {
  written_.emplace_back(start, end);
  std::optional<Edit> edit = edit::replacement_edit(shared_.ctx.text(), start, end, text);
  if (!edit) return;
  auto at = std::lower_bound(own_.begin(), own_.end(), edit->range.start,
                             [](const Edit& e, uint32_t value) { return e.range.start < value; });
  own_.insert(at, std::move(*edit));
}

}  // namespace velin::layout
