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
//
// What decides an edit lies within its statement: the statement's own brackets and colons, and
// the run of statements it belongs to. So detection need not cover a whole window, only the
// batch's edited spans widened in the same way, and every other edit moves with the text. The
// lines a suppression directive covers may reach far from the directive itself: on a model with
// any directive, old or new, the whole windows are detected again.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/reparse/carry.h"
#include "source/source_context.h"

namespace velin::primitives::padding {

/// The old edits, in their order, that map into the new text without touching a window.
std::vector<edit::Edit> stranded_outside_windows(std::span<const edit::Edit> old,
                                                 const source::WindowCarry& in);

/// The old edits, in their order, whose ranges map into the new text (none lies inside an edited
/// span).
std::vector<edit::Edit> stranded_mapped(std::span<const edit::Edit> old, const source::WindowCarry& in);

/// Drops the edits that overlap one of `windows` (new text, sorted, disjoint).
void drop_inside_windows(std::vector<edit::Edit>& edits, std::span<const syntax::TextRange> windows);

/// True when `model` holds a suppression directive of any kind.
bool holds_directives(const source::SourceContext& model);

/// The batch's edited spans in the new text, in order: one per pair of markers.
std::vector<syntax::TextRange> edited_spans(const source::WindowCarry& in);

/// The windows (sorted, in the new text) widened to the ranges the detection must cover: each
/// grows to the statements it touches of the innermost statement list whose statements hold it
/// (a `match` is not entered), one more on each side, and then on through every neighbour while
/// the statement at its edge is an annotated assignment; overlapping or touching results are
/// merged. Sorted and disjoint.
std::vector<syntax::TextRange> stranded_refresh_ranges(const source::SourceContext& model,
                                                       std::span<const syntax::TextRange> windows);

/// The batch's edited spans (new text, in order) widened to the ranges the detection must cover
/// when no suppression directive is about: the statements of the innermost statement list a span
/// touches, less their suites that it neither overlaps nor touches (a `match` stays whole); the
/// stretches of annotated assignments on either side; the statement before whose last line, or
/// after whose first line, the span lies on, less its suites wholly on other lines; and after the
/// span an expression statement, which may be a docstring. Of a suite that ends on the line the
/// span starts on, before it, only the last statement and the run rows before it are covered.
/// Sorted and disjoint.
std::vector<syntax::TextRange> stranded_edit_ranges(const source::SourceContext& model,
                                                    std::span<const syntax::TextRange> spans);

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
  /// The model the edits were found on (or carried into) holds a suppression directive.
  bool under_directives = false;

  static std::optional<Derived> carry_before_splice(const Derived& old, const source::WindowCarry& in) {
    Derived carried;
    carried.edits =
        old.under_directives ? stranded_outside_windows(old.edits, in) : stranded_mapped(old.edits, in);
    carried.under_directives = old.under_directives;
    return carried;
  }

  static void carry_after_splice(Derived& carried, const Settings& key, const source::SourceContext& model,
                                 const source::WindowCarry& in) {
    const bool under_directives = carried.under_directives || holds_directives(model);
    std::vector<syntax::TextRange> ranges;
    if (under_directives) {
      if (!carried.under_directives) drop_inside_windows(carried.edits, in.new_windows);
      ranges = stranded_refresh_ranges(model, in.new_windows);
    } else {
      ranges = stranded_edit_ranges(model, edited_spans(in));
    }
    carried.under_directives = holds_directives(model);
    add_stranded_found(carried.edits, ranges, Detect(key, model, ranges));
  }
};

}  // namespace velin::primitives::padding
