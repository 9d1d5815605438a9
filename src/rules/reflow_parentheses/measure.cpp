#include "rules/reflow_parentheses/measure.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "primitives/inline/inline.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/layout/candidates.h"
#include "rules/reflow_parentheses/plan.h"
#include "source/context_queries.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::rules::reflow_parentheses {
namespace {

uint64_t less(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The first candidate whose open is at or after `offset`.
const ParenCandidate* first_opening_at(std::span<const ParenCandidate> candidates, uint32_t offset) {
  return std::lower_bound(candidates.data(), candidates.data() + candidates.size(), offset,
                          [](const ParenCandidate& c, uint32_t at) { return c.open() < at; });
}

// The memoised verdict of a look-ahead candidate: it overflows and will be laid out over rows.
bool laid_out(ParenReflowState& state, const ParenCandidate& candidate,
              std::span<const ParenCandidate> candidates) {
  const std::pair<uint32_t, uint32_t> key{candidate.open(), candidate.close_end()};
  VELIN_CHECK(!state.verdict_busy, "invariant: the verdict memo is not used re-entrantly");
  state.verdict_busy = true;
  auto found = state.verdicts.find(key);
  const bool known = found != state.verdicts.end();
  const bool memo = known && found->second;
  state.verdict_busy = false;
  if (known) return memo;
  // The plan is made once per rewrite and most candidates have none: it is asked first.
  const bool verdict = plan_parenthesized_layout(state, candidate, candidates).has_value() &&
                       one_row_overflows(state, candidate, candidates);
  VELIN_CHECK(!state.verdict_busy, "invariant: the verdict memo is not used re-entrantly");
  state.verdicts.emplace(key, verdict);
  return verdict;
}

// The width before `offset` once reflow-calls has stacked the call that opens on an earlier row
// of the logical line and closes on the row of `offset` after other text: its ")" then leads a
// row at the indentation of the call's first row. None when there is no such call, or when it
// might be joined onto one row instead (its joined text fits up to `offset`).
std::optional<uint64_t> after_exploded_call(const ParenReflowState& state, uint32_t logical_start,
                                            uint32_t offset) {
  const std::string_view text = state.context.text();
  const uint32_t line_start = source::line_start(text, offset);
  if (line_start <= logical_start) return std::nullopt;
  // The outermost calls are disjoint: only the first one on the row may have opened before it.
  const std::vector<TextRange> calls = state.call_ranges.over(line_start, offset);
  if (calls.empty()) return std::nullopt;
  const TextRange* call = &calls.front();
  if (call->start >= line_start || call->end <= line_start || call->end > offset) return std::nullopt;
  // Only an argument list reflow-calls lays out, broken before this row, is stacked by it.
  // The argument list that ends where the call ends is the call's own, inside it: only those
  // opening in the call before this row are looked at.
  const std::span<const TextRange> reflowable = primitives::layout::reflowable_calls(state.context);
  const auto by_start = [](const TextRange& r, uint32_t at) { return r.start < at; };
  const auto first = std::lower_bound(reflowable.begin(), reflowable.end(), call->start, by_start);
  const auto past = std::lower_bound(first, reflowable.end(), line_start, by_start);
  if (std::none_of(first, past, [&](const TextRange& r) { return r.end == call->end; })) return std::nullopt;
  const uint32_t close = call->end - 1;
  const std::string_view before_close = text.substr(line_start, close - line_start);
  if (before_close.find_first_not_of(" \t\f") == std::string_view::npos) return std::nullopt;
  // The call and what follows it are measured as written: no later rule's edit is asked.
  const primitives::future_layout::FutureLayout written(state.context);
  const uint64_t after = written.row_width(close, offset);
  const uint32_t call_row = source::line_start(text, call->start);
  const std::string joined_call =
      primitives::inlining::join_line_break_runs(text.substr(call->start, close - call->start));
  const uint64_t joined = written.row_width(call_row, call->start) +
                          written.joined_width(joined_call, call->start, close) + after;
  if (joined <= state.code_line_length) return std::nullopt;
  return source::line_indent_chars(state.context, call->start) + after;
}

}  // namespace

uint64_t edited_row_width(const ParenReflowState& state, uint32_t start, uint32_t end) {
  // Only the shift of the slot holding `end` is read.
  const primitives::future_layout::FutureLayout future(state.context, state.columns.near(end),
                                                       state.forecast.get());
  return future.column_of(end, state.edits, future.edited_column(start, end, state.edits));
}

uint64_t line_prefix_width(const ParenReflowState& state, uint32_t offset) {
  return line_prefix_width(state, offset, source::logical_line_start(state.context, offset).start);
}

uint64_t line_prefix_width(const ParenReflowState& state, uint32_t offset, uint32_t logical_start) {
  if (std::optional<uint64_t> exploded = after_exploded_call(state, logical_start, offset)) return *exploded;
  const uint64_t row = edited_row_width(state, logical_start, offset);
  if (row < state.code_line_length) return row;
  const std::string_view text = state.context.text();
  const uint32_t line_start = source::line_start(text, offset);
  // Without a call on the row the loop below holds nothing back: the row is what it is.
  const std::vector<TextRange> calls = state.call_ranges.over(line_start, offset);
  if (calls.empty()) return row;
  const uint64_t indent = source::line_indent_chars(state.context, offset);
  const uint64_t from_line = edited_row_width(state, line_start, offset);
  uint64_t held = 0;
  auto call = std::lower_bound(calls.begin(), calls.end(), line_start,
                               [](const TextRange& r, uint32_t at) { return r.start < at; });
  for (; call != calls.end() && call->start < offset; ++call) {
    if (call->end > offset) continue;
    if (less(from_line, held) < state.code_line_length) return less(row, held);
    held = less(less(edited_row_width(state, line_start, call->end), indent), 1);
  }
  return less(row, held);
}

uint64_t one_row_width(const ParenReflowState& state, const ParenCandidate& candidate) {
  VELIN_CHECK(candidate.inline_text.has_value(), "invariant: the candidate has a one-row text");
  const primitives::future_layout::FutureLayout future =
      primitives::future_layout::FutureLayout::before_alignment(state.context, state.forecast.get());
  return future.joined_width(candidate.inline_text->text(), candidate.node_range.start,
                             candidate.node_range.end) +
         candidate.space_before + candidate.space_after;
}

uint64_t nested_removal_savings(uint32_t start, uint32_t end, std::span<const ParenCandidate> candidates) {
  uint64_t saved = 0;
  const ParenCandidate* last = candidates.data() + candidates.size();
  for (const ParenCandidate* c = first_opening_at(candidates, start); c != last && c->open() < end; ++c) {
    if (c->removable && c->close_end() <= end) saved += 2 - c->space_after - c->space_before;
  }
  return saved;
}

bool one_row_overflows(ParenReflowState& state, const ParenCandidate& candidate,
                       std::span<const ParenCandidate> candidates) {
  if (!candidate.inline_text) return true;
  const std::string_view text = state.context.text();
  const uint64_t body = one_row_width(state, candidate);
  const uint64_t savings =
      nested_removal_savings(candidate.node_range.start, candidate.node_range.end, candidates);
  learn_candidate_lines(state, candidates);
  const uint64_t prefix = line_prefix_width(state, candidate.open(),
                                            state.logical_starts[candidate_index(candidates, candidate)]);
  // What follows on the line only adds: over the budget without it, the look-ahead is not needed.
  if (less(prefix + body, savings) > state.code_line_length) return true;
  uint32_t line_end = source::line_end(text, candidate.close_end());
  const ParenCandidate* last = candidates.data() + candidates.size();
  for (const ParenCandidate* c = first_opening_at(candidates, candidate.close_end());
       c != last && c->open() < line_end; ++c) {
    if (laid_out(state, *c, candidates)) {
      line_end = c->open() + 1;
      break;
    }
  }
  const uint32_t close_end = candidate.close_end();
  // The tail's code width reads the pending edits alone, no alignment column.
  const primitives::future_layout::FutureLayout future =
      primitives::future_layout::FutureLayout::before_alignment(state.context, state.forecast.get());
  const uint64_t tail =
      less(future.code_width(close_end, line_end), nested_removal_savings(close_end, line_end, candidates));
  return less(prefix + body + tail, savings) > state.code_line_length;
}

}  // namespace velin::rules::reflow_parentheses
