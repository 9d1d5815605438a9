// The "stranded" analysis of strip-stranded-padding: the padding the rule will remove, as
// pending edits sorted by start, and how it is carried across an incremental reparse: the old
// edits that map into the new text outside the re-parsed windows are kept, the edits around the
// windows are detected anew over the next model, and the whole list is sorted by start.
//
// Whether a colon's padding is stranded depends on its neighbours in a run of statements on
// directly following lines, which may reach past a window: an edit that inserts a blank line
// splits a run whose other half lies outside it. So detection runs over the windows widened to
// whole statements of the innermost statement list holding them and the stretches of annotated
// assignments around them (a run's only rows), and the carried edits inside the widened ranges
// give way to the detected ones. A window inside one statement's suite is widened within that
// suite only: a compound statement gives no run a row, so the runs of the lists around it stay
// as they were.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "primitives/edit/edit.h"
#include "source/facet.h"
#include "source/reparse/carry.h"
#include "source/source_context.h"

namespace velin::primitives::padding {

/// The old edits, in their order, that map into the new text without touching a window.
std::vector<edit::Edit> stranded_outside_windows(std::span<const edit::Edit> old, const source::WindowCarry& in);

/// The windows (sorted, in the new text) widened to the ranges the detection must cover: each
/// grows to the statements it touches of the innermost statement list whose statements hold it
/// (a `match` is not entered), one more on each side, and then on through every neighbour while
/// the statement at its edge is an annotated assignment; overlapping or touching results are
/// merged. Sorted and disjoint.
std::vector<syntax::TextRange> stranded_refresh_ranges(const source::SourceContext& model,
                                                       std::span<const syntax::TextRange> windows);

/// Drops the carried edits that lie inside `ranges`, appends the edits `found` there and sorts
/// the whole list by start.
void add_stranded_found(std::vector<edit::Edit>& carried, std::span<const syntax::TextRange> ranges,
                        std::vector<edit::Edit> found);

/// The "stranded" facet, for a settings record `SettingsT` and a detection
/// `Detect(const SettingsT&, const SourceContext&, std::span<const TextRange> ranges)` that
/// returns the pending edits inside `ranges`, sorted by start. `Derived` is the analysis type.
template <class Derived, class SettingsT, auto Detect>
struct StrandedFacet {
  static constexpr source::FacetId kFacetId = source::FacetId::kStranded;
  using Settings = SettingsT;

  std::vector<edit::Edit> edits;  // sorted by start

  static std::optional<Derived> carry_before_splice(const Derived& old, const source::WindowCarry& in) {
    Derived carried;
    carried.edits = stranded_outside_windows(old.edits, in);
    return carried;
  }

  static void carry_after_splice(Derived& carried, const Settings& key, const source::SourceContext& model,
                                 const source::WindowCarry& in) {
    std::vector<syntax::TextRange> ranges = stranded_refresh_ranges(model, in.new_windows);
    add_stranded_found(carried.edits, ranges, Detect(key, model, ranges));
  }
};

}  // namespace velin::primitives::padding
