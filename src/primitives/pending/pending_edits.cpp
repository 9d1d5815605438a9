/*
 * Gathers the edits that two rules have still to make over a source model and merges them into one
 * forecast. Each list is a facet fetched under its settings, built over the whole text when the
 * facet calls for it. Stranded detection goes through a function pointer shared by the whole
 * process, so the builder has to be installed before the first detection; until then the result is
 * an empty list.
 */
#include "primitives/pending/pending_edits.h"

#include <atomic>

#include "support/narrow.h"

namespace velin::primitives::pending {

namespace {
// Null until a builder is installed. The release store and the acquire load pair up, so a thread
// that sees the pointer also sees what was written before it was installed.
std::atomic<StrandedBuilder> installed_builder{nullptr};
}  // namespace

void install_stranded_builder(StrandedBuilder builder) { installed_builder.store(builder, std::memory_order_release); }

std::vector<edit::Edit> detect_stranded(const rules::Stranding& stranding, const source::SourceContext& ctx,
                                        std::span<const syntax::TextRange> ranges) {
  if (!stranding.enabled) return {};
  StrandedBuilder builder = installed_builder.load(std::memory_order_acquire);
  return builder != nullptr ? builder(stranding, ctx, ranges) : std::vector<edit::Edit>{};
}

source::FacetRef<FstringsAnalysis> carried_fstrings(const source::SourceContext& ctx,
                                                    const rules::PreferFstringSettings& settings) {
  // prefer-fstring plans no conversion yet: its plan lands with the rule.
  return source::facet<FstringsAnalysis>(ctx, settings, [](const rules::PreferFstringSettings&) {
    return FstringsAnalysis{};
  });
}

source::FacetRef<StrandedAnalysis> carried_stranded(const source::SourceContext& ctx,
                                                    const rules::Stranding& stranding) {
  return source::facet<StrandedAnalysis>(ctx, stranding, [&](const rules::Stranding& key) {
    StrandedAnalysis analysis;
    const syntax::TextRange whole(0, to_u32(ctx.text().size()));
    // The single range covers all of the text, and the span points at the local `whole`, so it is
    // good only during this call.
    analysis.edits = detect_stranded(key, ctx, std::span<const syntax::TextRange>(&whole, 1));
    return analysis;
  });
}

PendingEdits pending_edits(const source::SourceContext& ctx, const rules::PreferFstringSettings& fstrings,
                           const rules::Stranding& stranding) {
  PendingEdits out{carried_fstrings(ctx, fstrings), carried_stranded(ctx, stranding), {}};
  // The merge reads both lists through the references already held in `out`, so they must be
  // filled in first.
  out.forecast = edit::Forecast::merge(out.fstrings->edits, out.stranded->edits);
  return out;
}

}  // namespace velin::primitives::pending
