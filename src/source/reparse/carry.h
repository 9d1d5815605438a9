// Carrying the analysis slots of a source model across an incremental reparse.
//
// The reparse knows no analysis: it hands every filled slot whose facet is carried across
// windows (source/facets.def) to the carrier of the type that filled it (source/facet.h), in
// two steps: one over the old model while its module is intact, one over the next model once
// it is built. A slot filled by a type without carriers is dropped (rebuilt on next use).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "source/facet_store.h"
#include "source/reparse/edit_deltas.h"
#include "source/source_context.h"
#include "source/statement_queries.h"

namespace velin::source {

/// What the incremental reparse hands a carrier.
struct WindowCarry {
  reparse::Deltas deltas;
  uint32_t old_length = 0;
  uint32_t new_length = 0;
  std::span<const TextRange> old_windows;  // the re-parsed windows in the old text, sorted
  std::span<const TextRange> new_windows;  // the same windows in the new text, sorted
  Statements old_top_level;                // the old module's body; empty in the second step
  std::string_view old_text;               // the old model's text, alive through both steps
};

}  // namespace velin::source

namespace velin::source::reparse {

inline constexpr size_t kWindowCarriedCount = [] {
  size_t count = 0;
  for (FacetId id : kFacetIds) count += facet_carry(id) == FacetCarry::kAcrossWindows ? 1 : 0;
  return count;
}();

/// The slots carried across windows, between the two steps, in facets.def order.
struct PendingCarries {
  struct Pending {
    FacetId facet{};
    const FacetType* carrier = nullptr;  // the type that filled the old slot
    CarryOutcome outcome = CarryOutcome::kAbsent;
    StoredFacet value;  // filled when carried
  };
  std::array<Pending, kWindowCarriedCount> items;
};

/// The first step: takes every slot carried across windows out of `old` and carries it over the
/// old module (`in.old_top_level`).
PendingCarries carry_facets_before_splice(FacetStore& old, const WindowCarry& in);

/// The second step: completes every carried value over `model`, stores it (in the slot of its
/// own type, which may be another facet's), and writes the carry lines naming `rule_id`.
void carry_facets_after_splice(PendingCarries pending, const SourceContext& model, const WindowCarry& in,
                               std::string_view rule_id);

}  // namespace velin::source::reparse
