/*
 * Collects the `=` runs of a module, then goes over them twice. The first pass records how far
 * each member's line would widen or shrink under plain spacing, and the second writes the runs
 * with those shifts already in the walker. The order matters: a run is written when the shifts of
 * the later runs are known too.
 */
#include "rules/align_equals/align_equals.h"

#include <algorithm>
#include <utility>

#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/equal_targets/equal_targets.h"
#include "source/context_queries.h"

namespace velin::rules::align_equals {

namespace aligner = primitives::aligner;
using primitives::equal_targets::RunWriter;
using syntax::TextRange;

std::optional<aligner::RowShift> equals_shift_edit(size_t buffer, const source::SourceContext& ctx,
                                                   const aligner::AlignMember& member) {
  std::string_view text = ctx.text();
  auto width = [&](TextRange range) {
    return static_cast<int64_t>(source::display_width(ctx, range.start, range.end));
  };
  auto shift = static_cast<int64_t>(buffer) - width(member.gap);
  // The tail counts only when it stays on the line; after a line break the value sits on another
  // row, whose width this shift does not describe.
  if (member.tail && !aligner::holds_line_break(member.tail->slice(text))) shift += 1 - width(*member.tail);
  if (shift == 0) return std::nullopt;
  return aligner::RowShift{.gap = member.gap, .line_start = member.line_start, .shift = shift};
}

std::vector<diagnostics::Fix> AlignEquals::rewrite(const source::SourceContext& source) const {
  std::vector<primitives::equal_targets::EqualsRun> runs = primitives::equal_targets::collect_equals_members(
      source, RuleId::kAlignEquals, source.module().body, settings().stranding);
  if (runs.empty()) return {};
  aligner::AlignWalker walker{
      .settings = settings().settings, .rule = RuleId::kAlignEquals, .context = &source};
  for (const auto& run : runs) {
    for (const aligner::AlignMember& member : run.members) {
      if (auto shift = equals_shift_edit(walker.settings.buffer, source, member))
        walker.row_shifts.push_back(*shift);
    }
  }
  // Runs arrive in collection order, so the shifts are put in text order: by line, then by gap for
  // members that share a line.
  std::sort(walker.row_shifts.begin(), walker.row_shifts.end(),
            [](const aligner::RowShift& a, const aligner::RowShift& b) {
              return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
            });
  for (const auto& run : runs) {
    // The collector has already chosen the writer for each run; this loop only follows that
    // choice.
    if (run.writer == RunWriter::kAlignRun) {
      aligner::align_run(walker, run.members);
    } else {
      aligner::flush_aligned_run(walker, run.members);
    }
  }
  return primitives::aligner::take_fixes(walker);
}

}  // namespace velin::rules::align_equals
