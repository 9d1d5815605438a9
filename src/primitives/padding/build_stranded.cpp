/*
 * Gathers the edits that remove stranded padding within the given ranges. Docstring entry colons,
 * colon members of the module body and bracket gaps append to one list, which is then cut to the
 * ranges and sorted by start. The ranges must be ascending and disjoint, because the filter
 * binary-searches their ends.
 */
#include "primitives/padding/build_stranded.h"

#include <algorithm>

#include "primitives/colon_targets/colon_runs.h"
#include "primitives/colon_targets/docstring_entries.h"
#include "primitives/padding/gaps.h"
#include "primitives/pending/pending_edits.h"
#include "source/context_queries.h"

namespace velin::primitives::padding {
namespace {

// True when `e` lies wholly inside one of `ranges`: the first range whose end is not before the
// edit's end must start at or before the edit's start.
bool inside_one_range(std::span<const syntax::TextRange> ranges, const edit::Edit& e) {
  // With ranges [0, 10) and [20, 30), an edit [8, 22) finds the second range and fails, as 20 > 8.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), e.range.end,
                             [](const syntax::TextRange& r, uint32_t end) { return r.end < end; });
  return it != ranges.end() && it->start <= e.range.start;
}

}  // namespace

std::vector<edit::Edit> build_stranded(const Stranding& stranding, const source::SourceContext& ctx,
                                       std::span<const syntax::TextRange> ranges) {
  std::vector<edit::Edit> edits;
  // for_each_bracket_gap does not consult the enabled flag, so this check is what keeps bracket
  // deletions out when stranding is off.
  if (!stranding.enabled || ranges.empty()) return edits;

  std::vector<const syntax::ExprStringLiteral*> docstrings;
  source::docstrings_in_ranges(ctx, ranges, docstrings);
  if (!docstrings.empty()) {
    for (const colon_targets::EntryMembers& section : colon_targets::docstring_entry_members(ctx, docstrings, stranding)) {
      colon_targets::strip_unaligned_run(edits, ctx, section.colons);
    }
  }

  colon_targets::collect_padding_members(edits, ctx, stranding, ctx.module().body, ranges);

  for (const syntax::TextRange& range : ranges) {
    for_each_bracket_gap(ctx, stranding, range.start, range.end,
                         [&](syntax::TextRange gap) { edits.push_back(edit::Edit::deletion(gap)); });
  }

  std::erase_if(edits, [&](const edit::Edit& e) { return !inside_one_range(ranges, e); });
  // The three sources append one after another, so starts can be out of order, and
  // add_stranded_found merges by start.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
  return edits;
}

}  // namespace velin::primitives::padding
