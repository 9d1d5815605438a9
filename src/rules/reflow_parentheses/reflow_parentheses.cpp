#include "rules/reflow_parentheses/reflow_parentheses.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "primitives/inline/inline.h"
#include "primitives/reseat/reseat.h"
#include "primitives/splice/splice.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reserve/reservations.h"
#include "rules/reflow_parentheses/flush.h"
#include "rules/reflow_parentheses/measure.h"
#include "rules/reflow_parentheses/plan.h"
#include "rules/reflow_parentheses/tree_check.h"
#include "source/context_queries.h"
#include "source/edit/edit_widths.h"

namespace velin::rules::reflow_parentheses {
namespace {

using diagnostics::Fix;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

/// An edit of the rule and the fix it belongs to. Reseat deletions are cosmetic: one lost to an
/// overlap leaves its fix standing; losing any other edit takes its whole fix away.
struct GroupedEdit {
  Edit edit;
  size_t group = 0;
  bool essential = true;
};

/// The rule's edits as they are decided, kept twice: sorted by start in the state (what the
/// measurement reads) and with their fix in `grouped`.
class Recorder {
 public:
  explicit Recorder(ParenReflowState& state) : state_(state) {}

  size_t new_group() { return groups_++; }

  void add(size_t group, Edit edit, bool essential = true) {
    state_.add_edit(edit);
    grouped_.push_back(GroupedEdit{std::move(edit), group, essential});
  }

  /// A removal of a pair: its two edits, and before them the reseat deletions they call for.
  void add_removal(size_t group, std::pair<Edit, Edit> pair, bool reseat) {
    if (reseat) {
      const Edit both[] = {pair.first, pair.second};
      std::vector<Edit> deletions;
      primitives::reseat::reseat_spans(state_.context, both, deletions);
      for (Edit& d : deletions) add(group, std::move(d), false);
    }
    add(group, std::move(pair.first));
    add(group, std::move(pair.second));
  }

  /// The fixes: edits that overlap an earlier kept one are dropped, and a fix that loses an
  /// essential edit to another fix is dropped whole; an essential edit that lies inside a kept
  /// edit of its own fix (a join run inside a removed pair's blanks) is simply covered.
  std::vector<Fix> take_fixes() {
    std::stable_sort(grouped_.begin(), grouped_.end(), [](const GroupedEdit& a, const GroupedEdit& b) {
      if (a.edit.range.start != b.edit.range.start) return a.edit.range.start < b.edit.range.start;
      if (a.essential != b.essential) return a.essential;
      return a.edit.range.end > b.edit.range.end;
    });
    std::vector<bool> broken(groups_, false);
    std::vector<const GroupedEdit*> kept;
    for (bool changed = true; changed;) {
      changed = false;
      kept.clear();
      for (const GroupedEdit& g : grouped_) {
        if (broken[g.group]) continue;
        if (kept.empty() || g.edit.range.start >= kept.back()->edit.range.end) {
          kept.push_back(&g);
          continue;
        }
        const GroupedEdit& over = *kept.back();
        const bool covered = over.group == g.group && g.edit.range.end <= over.edit.range.end;
        if (g.essential && !covered) {
          broken[g.group] = true;
          changed = true;
        }
      }
    }
    std::vector<Fix> fixes(groups_);
    for (const GroupedEdit* g : kept) fixes[g->group].edits.push_back(g->edit);
    std::erase_if(fixes, [](const Fix& f) { return f.edits.empty(); });
    std::sort(fixes.begin(), fixes.end(), [](const Fix& a, const Fix& b) {
      return a.edits.front().range.start < b.edits.front().range.start;
    });
    return fixes;
  }

 private:
  ParenReflowState& state_;
  std::vector<GroupedEdit> grouped_;
  size_t groups_ = 0;
};

/// The removal of a pair whose content stays on its rows (the joined row would not fit): the
/// "(" goes with the blanks after it (and the blanks before it when a line break follows), the
/// ")" with the blanks before it. Kept only when the rows re-parse to the same tree.
void remove_keeping_rows(ParenReflowState& state, Recorder& recorder, const ParenCandidate& c) {
  const std::string_view text = state.context.text();
  uint32_t after_open = c.open() + 1;
  while (after_open < text.size() && is_blank(text[after_open])) ++after_open;
  uint32_t first = c.open();
  if (after_open < text.size() && is_line_break(text[after_open])) {
    while (first > 0 && is_blank(text[first - 1])) --first;
  }
  std::string test;
  if (c.space_before) test += ' ';
  test += text.substr(after_open, c.node_range.end - after_open);
  if (c.space_after) test += ' ';
  if (!primitives::splice::rewrite_preserves_ast(state.context, c.paren_range, test)) return;
  recorder.add_removal(recorder.new_group(),
                       paren_removal_edits(c.space_after, c.space_before, TextRange(first, after_open),
                                           TextRange(c.node_range.end, c.close_end())),
                       true);
}

uint32_t logical_start_of(ParenReflowState& state, const ParenCandidate& c,
                          std::span<const ParenCandidate> candidates) {
  learn_candidate_lines(state, candidates);
  return state.logical_starts[candidate_index(candidates, c)];
}

/// The removal of a multi-line pair whose content joins onto the row of its "(": the pair, and
/// each line-break run of the content as one blank or nothing (after an opener or before a
/// closer). Returns the fix, or none when the joined row would not fit.
std::optional<size_t> remove_joining_rows(ParenReflowState& state, Recorder& recorder,
                                          const ParenCandidate& c,
                                          std::span<const ParenCandidate> candidates) {
  const std::string_view text = state.context.text();
  const uint64_t joined =
      primitives::edit::width_less_removed(
          line_prefix_width(state, c.open(), logical_start_of(state, c, candidates)),
          static_cast<int64_t>(nested_removal_savings(c.node_range.start, c.node_range.end, candidates))) +
      one_row_width(state, c);
  if (joined > state.code_line_length) return std::nullopt;
  const size_t group = recorder.new_group();
  recorder.add_removal(
      group,
      paren_removal_edits(c.space_after, c.space_before, TextRange(c.open(), c.node_range.start),
                          TextRange(c.node_range.end, c.close_end())),
      false);
  const std::string_view content = text.substr(c.node_range.start, c.node_range.length());
  primitives::inlining::WhitespaceCursor cursor{content};
  while (auto run = primitives::inlining::next_line_break_run(cursor)) {
    const TextRange range(c.node_range.start + run->start, c.node_range.start + run->end());
    if (primitives::inlining::join_needs_space(content, run->start, run->length)) {
      recorder.add(group, Edit::replacement(range, " "));
    } else {
      recorder.add(group, Edit::deletion(range));
    }
  }
  state.joined.push_back(c.paren_range);
  return group;
}

}  // namespace

std::vector<Fix> ReflowParentheses::rewrite(const source::SourceContext& source) const {
  const ReflowParenthesesSettings& s = settings();
  // The rejoin targets are filled by the candidates' walk when a candidate first needs them.
  std::optional<rules::OneRowSettings> joined_calls;
  if (s.reflows_calls) joined_calls = s.reservations.one_row;
  const std::vector<ParenCandidate> candidates =
      collect_candidates(source, joined_calls ? &*joined_calls : nullptr);
  if (candidates.empty()) return {};
  ParenReflowState state{.context = source,
                         .call_ranges = s.reflows_calls ? OutermostCalls(source) : OutermostCalls(),
                         .edits = {},
                         .joined = {},
                         .forecast = PendingStranded(source, s.stranding),
                         .columns = ReservedSlots(source, s.reservations),
                         .code_line_length = s.code_line_length,
                         .verdicts = {},
                         .verdict_busy = false,
                         .logical_starts = {},
                         .outside_staying = {},
                         .layouts = {}};
  Recorder recorder(state);
  std::vector<size_t> joined_groups;  // beside `state.joined`
  for (const ParenCandidate& c : candidates) {
    state.verdicts.clear();
    while (!state.joined.empty() &&
           !(state.joined.back().start <= c.open() && c.close_end() <= state.joined.back().end)) {
      state.joined.pop_back();
      joined_groups.pop_back();
    }
    if (!state.joined.empty()) {
      // Inside content already joined: the pair goes whole, blanks inside it included, so that a
      // doubled or spaced pair leaves nothing for a second run.
      if (c.removable) {
        recorder.add_removal(
            joined_groups.back(),
            paren_removal_edits(c.space_after, c.space_before, TextRange(c.open(), c.node_range.start),
                                TextRange(c.node_range.end, c.close_end())),
            false);
      }
      continue;
    }
    // The plan is made once per candidate and most have none: it is asked before the measure.
    if (const std::optional<std::string>& laid = plan_parenthesized_layout(state, c, candidates);
        laid && one_row_overflows(state, c, candidates)) {
      if (*laid != source.text().substr(c.open(), c.paren_range.length())) {
        recorder.add(recorder.new_group(), Edit::replacement(c.paren_range, *laid));
      }
      continue;
    }
    if (!c.removable) continue;
    const bool multiline = source.text().substr(c.open(), c.paren_range.length()).find_first_of("\r\n") !=
                           std::string_view::npos;
    if (!multiline) {
      recorder.add_removal(
          recorder.new_group(),
          paren_removal_edits(c.space_after, c.space_before, TextRange(c.open(), c.node_range.start),
                              TextRange(c.node_range.end, c.close_end())),
          true);
      continue;
    }
    if (c.inline_text) {
      if (std::optional<size_t> group = remove_joining_rows(state, recorder, c, candidates)) {
        joined_groups.push_back(*group);
        continue;
      }
    }
    remove_keeping_rows(state, recorder, c);
  }
  std::vector<Fix> fixes = recorder.take_fixes();
  if (!fixes.empty() && !fixes_preserve_tree(source, fixes)) return {};
  return fixes;
}

}  // namespace velin::rules::reflow_parentheses
