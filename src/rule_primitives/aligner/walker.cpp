/*
 * Keeps the record of edits an align rule has emitted and uses it to decide whether members still
 * line up. `record_emitted` holds the edits sorted by start, and `walker_key` depends on that
 * order for its binary search. `run_is_alignable` compares those keys, so its answer for the same
 * members can change as edits are recorded. Finished edit lists leave through `take_fixes`, while
 * the recorded edits stay.
 */
#include "rule_primitives/aligner/walker.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "source/display_width.h"

namespace velin::primitives::aligner {

std::span<const RowShift> AlignWalker::shifts() {
  if (row_shifts_source) {
    // Dropping the source after the call makes later reads return the stored shifts instead of
    // repeating the analysis.
    row_shifts = row_shifts_source();
    row_shifts_source = nullptr;
  }
  return row_shifts;
}

void record_emitted(AlignWalker& walker, edit::Edit edit) {
  auto at = std::lower_bound(walker.edits.begin(), walker.edits.end(), edit.range.start,
                             [](const edit::Edit& e, uint32_t start) { return e.range.start < start; });
  walker.edits.insert(at, std::move(edit));
}

size_t walker_key(const AlignWalker& walker, const AlignMember& member) {
  uint32_t start = member.line_start;
  uint32_t end = member.gap.start;
  // Only edits starting inside the span can apply; most lines have none.
  auto first = std::lower_bound(walker.edits.begin(), walker.edits.end(), start,
                                [](const edit::Edit& e, uint32_t at) { return e.range.start < at; });
  // An edit starting exactly at the gap is let through here; applying the edits to the span
  // settles whether it counts.
  if (first == walker.edits.end() || first->range.start > end) return member.indent_width;
  std::string_view text = walker.context->text();
  edit::SpanText edited = edit::apply_edits_to_span(text, start, end, walker.edits);
  if (edited.is_view()) return member.indent_width;
  size_t before = source::display_width(text.substr(start, end - start));
  size_t after = source::display_width(edited.text());
  // The widths are unsigned, so growth and shrinkage are computed apart; a direct difference would
  // wrap when the text got narrower.
  if (after >= before) {
    size_t grow = after - before;
    return member.indent_width > std::numeric_limits<size_t>::max() - grow
               ? std::numeric_limits<size_t>::max()
               : member.indent_width + grow;
  }
  size_t shrink = before - after;
  return member.indent_width > shrink ? member.indent_width - shrink : 0;
}

bool run_is_alignable(std::span<const AlignMember> members, const AlignWalker& walker) {
  if (members.size() < 2) return false;
  size_t previous_key = walker_key(walker, members[0]);
  for (size_t i = 1; i < members.size(); ++i) {
    if (members[i].line_start == members[i - 1].line_start) return false;
    size_t key = walker_key(walker, members[i]);
    // Comparing neighbours is enough, since equality carries along the run.
    if (key != previous_key) return false;
    previous_key = key;
  }
  return true;
}

std::vector<diagnostics::Fix> take_fixes(AlignWalker& walker) {
  std::vector<diagnostics::Fix> fixes;
  fixes.reserve(walker.fixes.size());
  for (auto& edits : walker.fixes) fixes.push_back(diagnostics::Fix{std::move(edits)});
  // Moving leaves hollow lists behind; clearing keeps a second call from returning them as fixes.
  walker.fixes.clear();
  return fixes;
}

}  // namespace velin::primitives::aligner
