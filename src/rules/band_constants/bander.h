// Band assembly: the separators band-constants puts between consecutive statements of a planned
// order, and the fixes that write a plan. Inside a band imports are packed (one blank line
// between import groups when grouping), values of one kind are packed within a tier and get a
// blank line where a shared deeper tier begins, and between imports, values and definitions the
// module blank policy decides. A gap at a section start or beside a statement outside every band
// keeps its source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rules/band_constants/plan.h"

namespace velin::rules::band_constants {

/// No band kind.
inline constexpr uint8_t kNoBandKind = 255;

/// The kind of `x` as spaced beside `y`: its own kind; for a pinned value the value kind of its
/// neighbour (after-definitions beside one, else before-definitions); else `kNoBandKind`.
uint8_t band_kind_of(const BandAnalysis& analysis, size_t x, size_t y);

/// The blank lines (0 to 2) between new positions `k` and `k + 1` of `plan`; none keeps the
/// source gap.
std::optional<size_t> band_plan_blank_lines(const BandConstantsSettings& settings, const BandPlan& plan,
                                            source::Statements statements, size_t k);

/// The separator (1 to 3 line endings) between new positions `k` and `k + 1` of `plan`; none
/// keeps the source gap.
std::optional<std::string> assemble_band_plan_edits(const BandConstantsSettings& settings,
                                                    const source::SourceContext& source, const BandPlan& plan,
                                                    source::Statements statements, size_t k);

/// The fixes that write `plan` (one per notebook cell chunk that changes), in order.
std::vector<diagnostics::Fix> assemble_band_plan(const BandPlan& plan);

}  // namespace velin::rules::band_constants
