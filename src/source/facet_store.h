// The per-file analysis cache of a source model: one once-initialised slot per facet (the
// names in source/facets.def), each holding an analysis that several rules share, with the
// settings record it was built for.
//
// The store knows no analysis type. Each type names its slot and says how it is carried across
// an applied batch of edits through its `FacetType`, a constant made from the type itself
// (source/facet.h); a stored value remembers that constant, so a read through another type is
// caught in debug builds. Typed access is in source/facet.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "support/carry_trace.h"
#include "support/once_cell.h"

namespace velin::primitives::edit {
struct EditDelta;
}  // namespace velin::primitives::edit

namespace velin::source {

/// A slot of the store.
enum class FacetId : uint8_t {
#define VELIN_FACET(id, name, carry) id,
#include "source/facets.def"
#undef VELIN_FACET
};

/// When a slot is carried into the next model (see source/facets.def).
enum class FacetCarry : uint8_t { kRebuilt, kAcrossWindows, kAcrossBatch };

inline constexpr FacetId kFacetIds[] = {
#define VELIN_FACET(id, name, carry) FacetId::id,
#include "source/facets.def"
#undef VELIN_FACET
};
inline constexpr size_t kFacetCount = std::size(kFacetIds);

/// The name the trace lines show.
constexpr std::string_view facet_name(FacetId id) {
  constexpr std::string_view kNames[] = {
#define VELIN_FACET(id, name, carry) name,
#include "source/facets.def"
#undef VELIN_FACET
  };
  return kNames[static_cast<size_t>(id)];
}

constexpr FacetCarry facet_carry(FacetId id) {
  constexpr FacetCarry kCarries[] = {
#define VELIN_FACET(id, name, carry) FacetCarry::carry,
#include "source/facets.def"
#undef VELIN_FACET
  };
  return kCarries[static_cast<size_t>(id)];
}

/// The result of carrying one facet across one batch, as traced.
enum class CarryOutcome : uint8_t {
  kAbsent = 0,    // never built on the old model; the new slot stays empty
  kCarried = 1,   // mapped through the batch; fills the new slot
  kDeclined = 2,  // a member of the batch does not keep it; the new slot stays empty
  kDropped = 3,   // carrying failed; rebuilt on next use
};

/// "absent", "carried", "declined" or "dropped".
std::string_view carry_outcome_name(CarryOutcome outcome);

/// Writes "carry\t{rule}\t{facet}\t{outcome}" when tracing is on.
void trace_carry(std::string_view rule_id, FacetId facet, CarryOutcome outcome);

/// Writes "build\t{facet}" when tracing is on.
inline void trace_facet_build(FacetId facet) {
  if (carry_trace_enabled()) write_trace_line({"build", facet_name(facet)});
}

class SourceContext;
struct StoredFacet;
/// What the incremental reparse hands a carrier (defined in source/reparse/carry.h).
struct WindowCarry;

/// How the values of one analysis type are carried; one constant per type. A null carrier means
/// the facet is rebuilt on next use (outcome dropped when its slot is a carried one).
struct FacetType {
  FacetId id;
  /// Across an incremental reparse, while the old module is still intact: the outcome, and when
  /// carried the value for the next model in `out` (of this facet or another, such as a seed).
  CarryOutcome (*carry_before_splice)(const StoredFacet& old, const WindowCarry& in,
                                      StoredFacet& out) = nullptr;
  /// Then over the next model, before `out` is stored; null when the first step finished it.
  void (*carry_after_splice)(StoredFacet& carried, const SourceContext& model,
                             const WindowCarry& in) = nullptr;
  /// Across any applied batch: the old value mapped through the batch's markers into `out`;
  /// false when a stored position cannot be mapped. Consumes `old`: a value nobody else holds
  /// may be mapped in place and moved into `out`.
  bool (*carry_through_batch)(StoredFacet& old, std::span<const primitives::edit::EditDelta> deltas,
                              StoredFacet& out) = nullptr;
};

/// The content of a filled slot.
struct StoredFacet {
  const FacetType* type = nullptr;
  std::shared_ptr<const void> settings;  // the key; null for an unkeyed facet
  std::shared_ptr<const void> analysis;
};

/// The slots of one model. Each starts empty and is filled at most once.
class FacetStore {
 public:
  const OnceCell<StoredFacet>& cell(FacetId id) const { return cells_[static_cast<size_t>(id)]; }
  OnceCell<StoredFacet>& cell(FacetId id) { return cells_[static_cast<size_t>(id)]; }

  /// Takes a slot's value out, leaving it empty (for the carry, the slot's sole user then).
  std::optional<StoredFacet> take(FacetId id) { return cell(id).take(); }

  /// Puts `value` into its type's slot; false (and `value` dropped) when the slot is filled.
  bool put(StoredFacet value) { return cell(value.type->id).set(std::move(value)); }

 private:
  std::array<OnceCell<StoredFacet>, kFacetCount> cells_;
};

}  // namespace velin::source
