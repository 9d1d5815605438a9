/*
 * Collects the edits that f-string conversion and padding removal would make to one source context
 * and merges them into a single forecast. `pending_edits` asks for the two carried analyses, and
 * each is built through `source::facet` by a lambda that calls the plain function for its kind.
 * The padding builder is not called by name but looked up in the context's forecasters.
 */
#include "rule_primitives/pending/pending_edits.h"

#include "primitives/fstring/fstring_conversion.h"
#include "support/narrow.h"

namespace velin::primitives::pending {

std::vector<edit::Edit> detect_stranded(const rules::Stranding& stranding, const source::SourceContext& ctx,
                                        std::span<const syntax::TextRange> ranges) {
  // The switch is tested before the lookup, and an empty slot gives an empty list instead of a
  // call through null.
  if (!stranding.enabled) return {};
  StrandedBuilder builder = ctx.forecasters().get<StrandedSlot>();
  return builder != nullptr ? builder(stranding, ctx, ranges) : std::vector<edit::Edit>{};
}

std::vector<edit::Edit> build_fstring_plan(const rules::PreferFstringSettings& settings,
                                           const source::SourceContext& ctx) {
  std::vector<edit::Edit> plan;
  for (fstring::FstringConversion& conversion :
       fstring::sorted_fstring_conversions(settings.percent, settings.str_format, ctx)) {
    std::string_view replaced = ctx.text().substr(conversion.replaced.start, conversion.replaced.length());
    // One CR or LF in the replaced text drops the whole conversion; skipping entries leaves the
    // rest in sorted order.
    if (replaced.find_first_of("\r\n") != std::string_view::npos) continue;
    plan.push_back(std::move(conversion.edit));
  }
  return plan;
}

source::FacetRef<FstringsAnalysis> carried_fstrings(const source::SourceContext& ctx,
                                                    const rules::PreferFstringSettings& settings) {
  return source::facet<FstringsAnalysis>(ctx, settings, [&](const rules::PreferFstringSettings& key) {
    return FstringsAnalysis{build_fstring_plan(key, ctx)};
  });
}

source::FacetRef<StrandedAnalysis> carried_stranded(const source::SourceContext& ctx,
                                                    const rules::Stranding& stranding) {
  return source::facet<StrandedAnalysis>(ctx, stranding, [&](const rules::Stranding& key) {
    StrandedAnalysis analysis;
    const syntax::TextRange whole(0, to_u32(ctx.text().size()));
    analysis.edits = detect_stranded(key, ctx, std::span<const syntax::TextRange>(&whole, 1));
    // Depends on the context alone, so it is set even when the stranding is off and `edits` is
    // empty.
    analysis.under_directives = padding::holds_directives(ctx);
    return analysis;
  });
}

PendingEdits pending_edits(const source::SourceContext& ctx, const rules::PreferFstringSettings& fstrings,
                           const rules::Stranding& stranding) {
  PendingEdits out{carried_fstrings(ctx, fstrings), carried_stranded(ctx, stranding), {}};
  // Merged from the lists held by `out`, which must be in place first because the forecast borrows
  // from them.
  out.forecast = edit::Forecast::merge(out.fstrings->edits, out.stranded->edits);
  return out;
}

}  // namespace velin::primitives::pending
