#include "source/facet_store.h"

namespace velin::source {

std::string_view carry_outcome_name(CarryOutcome outcome) {
  switch (outcome) {
    case CarryOutcome::kAbsent: return "absent";
    case CarryOutcome::kCarried: return "carried";
    case CarryOutcome::kDeclined: return "declined";
    case CarryOutcome::kDropped: return "dropped";
  }
  return "absent";
}

void trace_carry(std::string_view rule_id, FacetId facet, CarryOutcome outcome) {
  if (carry_trace_enabled())
    write_trace_line({"carry", rule_id, facet_name(facet), carry_outcome_name(outcome)});
}

}  // namespace velin::source
