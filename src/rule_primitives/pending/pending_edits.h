// The edits later rules will make inside lines, as every width-aware rule reads them: the
// f-string conversions of prefer-fstring ("fstrings") and the padding deletions of
// strip-stranded-padding ("stranded"), each a keyed facet of the per-file analysis cache, and
// their merge into the `Forecast` a rule run measures with.
//
// Until its producing rule lands the "fstrings" analysis is empty; both are empty when their
// producing rule does not run.
#pragma once

#include <span>
#include <vector>

#include "primitives/padding/stranded.h"
#include "rule_base/settings.h"
#include "source/edit/edit.h"
#include "source/edit/forecast.h"
#include "source/facet.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::primitives::pending {

/// The "fstrings" analysis: the replacement edits of the f-string conversions prefer-fstring
/// will make, sorted by start. Rebuilt on every model.
struct FstringsAnalysis {
  static constexpr source::FacetId kFacetId = source::FacetId::kFstrings;
  using Settings = rules::PreferFstringSettings;

  std::vector<edit::Edit> edits;
};

/// The padding edits strip-stranded-padding will make inside `ranges` of `ctx` under
/// `stranding`, sorted by start; none when the stranding is off or `ctx`'s forecasters hold no
/// builder.
std::vector<edit::Edit> detect_stranded(const rules::Stranding& stranding, const source::SourceContext& ctx,
                                        std::span<const syntax::TextRange> ranges);

/// How the "stranded" analysis is built over a set of ranges. The builder reads the aligner's
/// colon runs, and the aligner's row widths read the analysis, so the builder lives above both,
/// with strip-stranded-padding (`strip_stranded_padding::build_stranded`), and reaches this
/// module through the model's forecasters.
using StrandedBuilder = std::vector<edit::Edit> (*)(const rules::Stranding& stranding,
                                                    const source::SourceContext& ctx,
                                                    std::span<const syntax::TextRange> ranges);

/// The forecasters' slot of the "stranded" builder.
struct StrandedSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kStranded;
  using Function = StrandedBuilder;
};

/// The "stranded" analysis: the padding edits strip-stranded-padding will make, sorted by
/// start; carried across an incremental reparse and completed for the re-parsed windows.
struct StrandedAnalysis : padding::StrandedFacet<StrandedAnalysis, rules::Stranding, &detect_stranded> {};

/// The edits of the single-line conversions prefer-fstring would make under `settings`, sorted
/// by start: no width test, overlaps kept; empty when neither conversion is on.
std::vector<edit::Edit> build_fstring_plan(const rules::PreferFstringSettings& settings,
                                           const source::SourceContext& ctx);

/// The "fstrings" analysis of `ctx` for `settings`: built on first use (trace "build\tfstrings")
/// and shared while the asked settings compare equal.
source::FacetRef<FstringsAnalysis> carried_fstrings(const source::SourceContext& ctx,
                                                    const rules::PreferFstringSettings& settings);

/// The "stranded" analysis of `ctx` for `stranding` (empty when it is off): built on first use
/// (trace "build\tstranded") and shared while the asked record compares equal.
source::FacetRef<StrandedAnalysis> carried_stranded(const source::SourceContext& ctx,
                                                    const rules::Stranding& stranding);

/// The two lists and their merge, held together for one rule run: the `Forecast` borrows from
/// the analyses the record keeps alive.
struct PendingEdits {
  source::FacetRef<FstringsAnalysis> fstrings;
  source::FacetRef<StrandedAnalysis> stranded;
  edit::Forecast forecast;
};

/// The pending edits of `ctx` for a rule whose records embed `fstrings` and `stranding`.
PendingEdits pending_edits(const source::SourceContext& ctx, const rules::PreferFstringSettings& fstrings,
                           const rules::Stranding& stranding);

}  // namespace velin::primitives::pending
