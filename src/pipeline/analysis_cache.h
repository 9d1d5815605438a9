// The carry of the per-file analyses that outlive every applied batch (the slots carried
// across every batch in source/facets.def, such as "bindings"), done by batch application once
// the batch's reparse has built the next model. Typed access to the cache is in source/facet.h;
// how each analysis maps its positions is the carrier of its own type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "source/edit/edit_delta.h"
#include "source/facet.h"
#include "source/facet_store.h"
#include "source/source_context.h"

namespace velin::pipeline {

using source::CarryOutcome;
using source::FacetRef;

using primitives::edit::map_offset_through_markers;

/// The outcome and the new slot after a batch.
struct BatchCarry {
  CarryOutcome outcome = CarryOutcome::kAbsent;
  std::optional<source::StoredFacet> slot;
};

/// Carries one old slot of `facet` (taken out of the old model) across a batch: an empty old
/// slot gives absent (or declined when `keeps` is false); a batch with a rule that does not keep
/// the facet discards it (declined); otherwise the stored type's carrier maps it through
/// `deltas` (carried, or dropped when a position does not map or the type has no carrier).
/// `rule_id` is the first member that does not keep the facet, else the first member. Writes the
/// carry trace line in every case.
BatchCarry carry_through_batch(source::FacetId facet, std::string_view rule_id, bool keeps,
                               std::optional<source::StoredFacet> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas);

inline constexpr size_t kBatchCarriedCount = [] {
  size_t count = 0;
  for (source::FacetId id : source::kFacetIds)
    count += source::facet_carry(id) == source::FacetCarry::kAcrossBatch;
  return count;
}();

/// The slots carried across every batch, taken out of a model before its reparse consumes it,
/// in facets.def order.
struct BatchCarriedSlots {
  std::array<std::optional<source::StoredFacet>, kBatchCarriedCount> slots;
};

BatchCarriedSlots take_batch_carried(const source::SourceContext& source);

/// The markers of a batch refined for the analyses carried across every batch: inside each edit
/// whose replaced text (`old_text`) and replacement (`new_text`) differ only in the runs of
/// whitespace, line continuations and trailing commas between their other characters, the edit
/// is split into one marker pair per differing run, so an offset on any other character maps to
/// that same character in the new text. An edit that differs in anything else keeps its pair
/// (a position inside it does not map), as does one where a run vanishes between two word
/// characters, or a comma appears or goes before anything but a closing bracket.
std::vector<primitives::edit::EditDelta> refine_markers(std::string_view old_text, std::string_view new_text,
                                                        std::span<const primitives::edit::EditDelta> deltas);

/// Carries every taken slot into `next` with `carry_through_batch`, in facets.def order.
void carry_batch_slots(BatchCarriedSlots old, const source::SourceContext& next, std::string_view rule_id,
                       bool keeps, std::span<const primitives::edit::EditDelta> deltas);

}  // namespace velin::pipeline
