#include "primitives/reserve/reservations.h"

#include <algorithm>

namespace velin::primitives::reserve {

source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations) {
  // No run is reserved yet: the scan and its simulation land with the "columns" analysis.
  return source::facet<ReservedColumns>(ctx, reservations, [](const rules::Reservations&) { return ReservedColumns{}; });
}

std::vector<aligner::RowShift> reserved_column_shifts(const source::SourceContext& ctx,
                                                      const rules::Reservations& reservations) {
  source::FacetRef<ReservedColumns> columns = carried_columns(ctx, reservations);
  std::vector<aligner::RowShift> shifts;
  shifts.reserve(columns->gap_shifts.size());
  for (const columns::GapShift& g : columns->gap_shifts) {
    shifts.push_back(aligner::RowShift{.gap = g.gap, .line_start = g.line_start, .shift = g.shift});
  }
  std::sort(shifts.begin(), shifts.end(), [](const aligner::RowShift& a, const aligner::RowShift& b) {
    return a.line_start != b.line_start ? a.line_start < b.line_start : a.gap.start < b.gap.start;
  });
  return shifts;
}

}  // namespace velin::primitives::reserve
