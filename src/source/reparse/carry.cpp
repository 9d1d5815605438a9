#include "source/reparse/carry.h"

#include <utility>

namespace velin::source::reparse {

PendingCarries carry_facets_before_splice(FacetStore& old, const WindowCarry& in) {
  PendingCarries pending;
  size_t at = 0;
  for (FacetId id : kFacetIds) {
    if (facet_carry(id) != FacetCarry::kAcrossWindows) continue;
    PendingCarries::Pending& item = pending.items[at++];
    item.facet = id;
    std::optional<StoredFacet> stored = old.take(id);
    if (!stored.has_value() || stored->analysis == nullptr) continue;
    item.carrier = stored->type;
    item.outcome = stored->type->carry_before_splice == nullptr
                       ? CarryOutcome::kDropped
                       : stored->type->carry_before_splice(*stored, in, item.value);
  }
  return pending;
}

void carry_facets_after_splice(PendingCarries pending, const SourceContext& model, const WindowCarry& in,
                               std::string_view rule_id) {
  WindowCarry after = in;
  after.old_top_level = {};
  for (PendingCarries::Pending& item : pending.items) {
    if (item.outcome == CarryOutcome::kCarried) {
      if (item.carrier->carry_after_splice != nullptr)
        item.carrier->carry_after_splice(item.value, model, after);
      model.facets().put(std::move(item.value));
    }
    trace_carry(rule_id, item.facet, item.outcome);
  }
}

}  // namespace velin::source::reparse
