#include "pipeline/analysis_cache.h"

namespace velin::pipeline {

BatchCarry carry_through_batch(source::FacetId facet, std::string_view rule_id, bool keeps,
                               std::optional<source::StoredFacet> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas) {
  BatchCarry carry;
  if (!old_slot.has_value() || old_slot->analysis == nullptr) {
    carry.outcome = keeps ? CarryOutcome::kAbsent : CarryOutcome::kDeclined;
  } else if (!keeps) {
    carry.outcome = CarryOutcome::kDeclined;
  } else if (old_slot->type->carry_through_batch != nullptr) {
    source::StoredFacet mapped;
    if (old_slot->type->carry_through_batch(*old_slot, deltas, mapped)) {
      carry.outcome = CarryOutcome::kCarried;
      carry.slot = std::move(mapped);
    } else {
      carry.outcome = CarryOutcome::kDropped;
    }
  } else {
    carry.outcome = CarryOutcome::kDropped;
  }
  source::trace_carry(rule_id, facet, carry.outcome);
  return carry;
}

BatchCarriedSlots take_batch_carried(const source::SourceContext& source) {
  BatchCarriedSlots taken;
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) == source::FacetCarry::kAcrossBatch) taken.slots[at++] = source.facets().take(id);
  }
  return taken;
}

void carry_batch_slots(BatchCarriedSlots old, const source::SourceContext& next, std::string_view rule_id, bool keeps,
                       std::span<const primitives::edit::EditDelta> deltas) {
  size_t at = 0;
  for (source::FacetId id : source::kFacetIds) {
    if (source::facet_carry(id) != source::FacetCarry::kAcrossBatch) continue;
    BatchCarry carry = carry_through_batch(id, rule_id, keeps, std::move(old.slots[at++]), deltas);
    if (carry.slot.has_value()) next.facets().put(std::move(*carry.slot));
  }
}

}  // namespace velin::pipeline
