// The "columns" analysis as every width-aware rule reads it: the columns align-colons,
// align-equals, band-constants and alphabetize-siblings will add in front of text, built once per
// model and `Reservations` record.
//
// Until the reservation scan lands the analysis is empty, which is also what it is when
// align-equals does not run: every slot lookup then answers a shift of 0.
#pragma once

#include <vector>

#include "primitives/aligner/walker.h"
#include "primitives/columns/columns_carry.h"
#include "rules/rule/settings.h"
#include "source/facet.h"
#include "source/source_context.h"

namespace velin::primitives::reserve {

using columns::ColumnsAnalysis;

/// The "columns" facet: the analysis built for one `Reservations` record. Rebuilt on every model
/// until the scan that can re-measure the re-parsed windows lands with its carry.
struct ReservedColumns : ColumnsAnalysis {
  static constexpr source::FacetId kFacetId = source::FacetId::kColumns;
  using Settings = rules::Reservations;
};

/// The "columns" analysis of `ctx` for `reservations`: built on first use (trace
/// "build\tcolumns") and shared while the asked record compares equal; another record gets a
/// build of its own, not stored.
source::FacetRef<ReservedColumns> carried_columns(const source::SourceContext& ctx,
                                                  const rules::Reservations& reservations);

/// The row shifts the "columns" analysis forecasts for `ctx` under `reservations`, as an align
/// walker's row shifts: every gap shift copied as (gap, line start, shift), sorted by line start,
/// then by gap start.
std::vector<aligner::RowShift> reserved_column_shifts(const source::SourceContext& ctx,
                                                      const rules::Reservations& reservations);

}  // namespace velin::primitives::reserve
