#include "primitives/reserve/reservations.h"

namespace velin::primitives::reserve {

source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations) {
  // No run is reserved yet: the scan and its simulation land with the "columns" analysis.
  return source::facet<ReservedColumns>(ctx, reservations, [](const rules::Reservations&) { return ReservedColumns{}; });
}

}  // namespace velin::primitives::reserve
