// The "stranded" analysis of strip-stranded-padding: the padding the rule will remove, as
// pending edits sorted by start, and how it is carried across an incremental reparse: the old
// edits that map into the new text outside the re-parsed windows are kept, the edits inside the
// windows are detected anew over the next model, and the whole list is sorted by start.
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

/// Appends the edits `found` inside the windows to the carried ones and sorts the whole list by
/// start (old edits lie outside the windows and new ones inside, so no two share a start).
void add_stranded_found(std::vector<edit::Edit>& carried, std::vector<edit::Edit> found);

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
    add_stranded_found(carried.edits, Detect(key, model, in.new_windows));
  }
};

}  // namespace velin::primitives::padding
