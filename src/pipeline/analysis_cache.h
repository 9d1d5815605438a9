// The per-file analysis cache: the once-initialised slots of a source model read through typed
// accessors, and the carry of the "bindings" analysis of one source model into the next.
//
// A keyed slot is filled by its first reader, with a copy of that reader's settings record; a
// later reader with equal settings shares the stored analysis, one with other settings gets a
// fresh build of its own and the slot stays as it is. Every build writes the trace line
// "build\t{facet}" when tracing is on. The analysis types belong to the rule families that build
// them; the accessors only store and hand them out.
//
// The binding table belongs to the syntax analyses; the pipeline sees the "bindings" slot as an
// opaque shared value and reaches the table's position mapping through `BindingsMapper`,
// installed once at start-up. Without a mapper a built table is not carried (outcome dropped):
// the next reader rebuilds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "primitives/edit/edit_delta.h"
#include "source/reparse/carry.h"
#include "source/source_context.h"
#include "support/carry_trace.h"
#include "support/once_cell.h"

namespace velin::pipeline {

using source::reparse::CarryOutcome;

/// The content of a filled "bindings" slot.
using BindingsValue = std::shared_ptr<const void>;

/// Maps every position a binding table stores through an applied batch's markers; none when one
/// of them cannot be mapped (the partly mapped table is discarded by the mapper).
using BindingsMapper = std::optional<BindingsValue> (*)(const void* table,
                                                        std::span<const primitives::edit::EditDelta> deltas);

/// Installs the mapper for the rest of the process (call before any worker starts).
void install_bindings_mapper(BindingsMapper mapper);

/// `offset` of the old text in the new text: none when it lies inside a replaced span (an odd
/// number of markers at or before it); unchanged before the first marker; otherwise moved by
/// the last marker at or before it.
std::optional<uint32_t> map_offset_through_markers(uint32_t offset, std::span<const primitives::edit::EditDelta> deltas);

/// The outcome and the new "bindings" slot after a batch.
struct BindingsCarry {
  CarryOutcome outcome = CarryOutcome::kAbsent;
  std::optional<BindingsValue> slot;
};

/// Carries the old model's "bindings" slot (taken out of it) across a batch: empty old slot gives
/// absent (or declined when `keeps` is false); a batch with a rule that does not keep bindings
/// discards the table (declined); otherwise the table is mapped through `deltas` (carried, or
/// dropped when a position does not map). `rule_id` is the first member that does not keep
/// bindings, else the first member. Writes the carry trace line in every case.
BindingsCarry carried_bindings(std::string_view rule_id, bool keeps, std::optional<BindingsValue> old_slot,
                               std::span<const primitives::edit::EditDelta> deltas);

/// A facet as its reader sees it: the analysis stored in the slot (`from_slot`), or one built
/// for the reader's settings and owned by the reader alone. Readers treat both alike.
template <class Analysis>
struct FacetRef {
  std::shared_ptr<const Analysis> analysis;
  bool from_slot = false;

  const Analysis& operator*() const { return *analysis; }
  const Analysis* operator->() const { return analysis.get(); }
};

/// Writes "build\t{facet}" when tracing is on.
inline void trace_facet_build(std::string_view facet) {
  if (carry_trace_enabled()) write_trace_line({"build", facet});
}

/// The keyed facet `facet` of a model for `settings`: the slot is filled on first use with
/// `build(settings)`; an equal key shares it; another key gets a fresh, unstored build. `seed`,
/// when given and filled under an equal key, makes the builds `rebuild(seed analysis, settings)`
/// instead (the "columns" facet and its carried seed).
template <class Settings, class Analysis, class Build>
FacetRef<Analysis> keyed_facet(const OnceCell<source::CarriedAnalysis>& slot, std::string_view facet,
                               const Settings& settings, Build&& build) {
  const source::CarriedAnalysis& filled = slot.get_or_init([&] {
    trace_facet_build(facet);
    return source::CarriedAnalysis{std::make_shared<const Settings>(settings),
                                   std::make_shared<const Analysis>(build(settings))};
  });
  if (*static_cast<const Settings*>(filled.settings.get()) == settings) {
    return {std::static_pointer_cast<const Analysis>(filled.analysis), true};
  }
  trace_facet_build(facet);
  return {std::make_shared<const Analysis>(build(settings)), false};
}

template <class Settings, class Analysis, class Seed, class Build, class Rebuild>
FacetRef<Analysis> seeded_facet(const OnceCell<source::CarriedAnalysis>& slot,
                                const OnceCell<source::CarriedAnalysis>& seed, std::string_view facet,
                                const Settings& settings, Build&& build, Rebuild&& rebuild) {
  auto build_or_rebuild = [&](const Settings& key) -> Analysis {
    const source::CarriedAnalysis* carried = seed.get();
    if (carried != nullptr && *static_cast<const Settings*>(carried->settings.get()) == key) {
      return rebuild(*static_cast<const Seed*>(carried->analysis.get()), key);
    }
    return build(key);
  };
  return keyed_facet<Settings, Analysis>(slot, facet, settings, build_or_rebuild);
}

/// The unkeyed facet `facet` of a model, built on first use with `build()`.
template <class Analysis, class Build>
const Analysis& unkeyed_facet(const OnceCell<source::CarriedAnalysis>& slot, std::string_view facet,
                              Build&& build) {
  const source::CarriedAnalysis& filled = slot.get_or_init([&] {
    trace_facet_build(facet);
    return source::CarriedAnalysis{nullptr, std::make_shared<const Analysis>(build())};
  });
  return *static_cast<const Analysis*>(filled.analysis.get());
}

/// The model's binding table, built on first use with `build()` (or carried into the slot by the
/// last batch).
template <class Table, class Build>
const Table& bindings_facet(const source::SourceContext& source, Build&& build) {
  const BindingsValue& filled = source.slots().bindings.get_or_init([&]() -> BindingsValue {
    trace_facet_build("bindings");
    return std::make_shared<const Table>(build());
  });
  return *static_cast<const Table*>(filled.get());
}

}  // namespace velin::pipeline
