// Typed access to the per-file analysis cache of a source model (source/facet_store.h).
//
// An analysis type `T` says where it lives and how it is carried, by static members:
//   static constexpr source::FacetId kFacetId      its slot (a name of source/facets.def)
//   using Settings = ...;                          keyed facets only: the settings record it is
//                                                  built for, compared with ==
// and, only for a slot that is carried, its carriers:
//   static std::optional<U> carry_before_splice(const T& old, const WindowCarry& in);
//       across an incremental reparse, over the old module; U is T or another facet's type
//       with the same Settings (a seed). None: outcome dropped.
//   static void carry_after_splice(U& carried, const Settings& key, const SourceContext& model,
//                                  const WindowCarry& in);     optional second step
//   static std::optional<T> carry_through_batch(const T& old, std::span<const EditDelta> deltas);
//       across any applied batch. None: outcome dropped.
//   static bool carry_in_place(T& value, std::span<const EditDelta> deltas);   optional
//       the same, mapping a value nobody else holds where it stands. False: outcome dropped.
// A type without carriers is rebuilt on the next model. How it is built is the `build` its
// readers pass; the named accessor of each analysis (`carried_columns`, ...) wraps `facet<T>`
// with that build, in the family that owns the analysis.
//
// A keyed slot is filled by its first reader, with a copy of that reader's settings record; a
// later reader with equal settings shares the stored analysis, one with other settings gets a
// fresh build of its own and the slot stays as it is. Every build writes the trace line
// "build\t{facet}" when tracing is on.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "source/facet_store.h"
#include "source/source_context.h"
#include "support/check.h"

namespace velin::source {

template <class T>
concept FacetAnalysis = requires {
  { T::kFacetId } -> std::convertible_to<FacetId>;
};

template <class T>
concept KeyedFacetAnalysis = FacetAnalysis<T> && requires { typename T::Settings; };

namespace facet_detail {
template <FacetAnalysis T>
constexpr FacetType make_facet_type();
}  // namespace facet_detail

/// The one `FacetType` of an analysis type; its address identifies the type in the store.
template <FacetAnalysis T>
inline constexpr FacetType kFacetTypeOf = facet_detail::make_facet_type<T>();

/// The analysis a filled slot holds, as `T`. Reading a value stored by another type is a fault,
/// caught in debug builds.
template <FacetAnalysis T>
const T& stored_analysis(const StoredFacet& stored) {
  VELIN_DCHECK(stored.type == &kFacetTypeOf<T>, "invariant: a facet is read as the type that stored it");
  return *static_cast<const T*>(stored.analysis.get());
}

/// The settings record a keyed slot was filled for.
template <KeyedFacetAnalysis T>
const typename T::Settings& stored_key(const StoredFacet& stored) {
  VELIN_DCHECK(stored.type == &kFacetTypeOf<T>, "invariant: a facet is read as the type that stored it");
  return *static_cast<const typename T::Settings*>(stored.settings.get());
}

/// A keyed facet as its reader sees it: the analysis stored in the slot (`from_slot`), or one
/// built for the reader's settings and owned by the reader alone. Readers treat both alike.
template <class Analysis>
struct FacetRef {
  std::shared_ptr<const Analysis> analysis;
  bool from_slot = false;

  const Analysis& operator*() const { return *analysis; }
  const Analysis* operator->() const { return analysis.get(); }
};

/// What a slot holds, typed: both null when it is empty.
template <FacetAnalysis T>
struct FacetView {
  const T* analysis = nullptr;
  const void* settings = nullptr;  // as `const T::Settings*` for a keyed facet; see `key()`

  explicit operator bool() const { return analysis != nullptr; }
  const auto* key() const
    requires KeyedFacetAnalysis<T>
  {
    return static_cast<const typename T::Settings*>(settings);
  }
};

/// The filled slot of `T` in `source`, or an empty view; builds nothing.
template <FacetAnalysis T>
FacetView<T> peek_facet(const SourceContext& source) {
  const StoredFacet* stored = source.facets().cell(T::kFacetId).get();
  if (stored == nullptr) return {};
  return {&stored_analysis<T>(*stored), stored->settings.get()};
}

/// The keyed facet `T` of `source` for `settings`: the slot is filled on first use with
/// `build(settings)`; an equal key shares it; another key gets a fresh, unstored build.
template <KeyedFacetAnalysis T, class Build>
FacetRef<T> facet(const SourceContext& source, const typename T::Settings& settings, Build&& build) {
  using Settings = typename T::Settings;
  const StoredFacet& filled = source.facets().cell(T::kFacetId).get_or_init([&] {
    trace_facet_build(T::kFacetId);
    return StoredFacet{&kFacetTypeOf<T>, std::make_shared<const Settings>(settings),
                       std::make_shared<T>(build(settings))};
  });
  if (stored_key<T>(filled) == settings) {
    return {std::static_pointer_cast<const T>(filled.analysis), true};
  }
  trace_facet_build(T::kFacetId);
  return {std::make_shared<T>(build(settings)), false};
}

/// The unkeyed facet `T` of `source`, built on first use with `build()` (or carried into the
/// slot by the last batch).
template <FacetAnalysis T, class Build>
  requires(!KeyedFacetAnalysis<T>)
const T& facet(const SourceContext& source, Build&& build) {
  const StoredFacet& filled = source.facets().cell(T::kFacetId).get_or_init([&] {
    trace_facet_build(T::kFacetId);
    return StoredFacet{&kFacetTypeOf<T>, nullptr, std::make_shared<T>(build())};
  });
  return stored_analysis<T>(filled);
}

/// The keyed facet `T`, built from the seed facet `Seed` when that slot is filled under a key
/// equal to the requested one (`rebuild(seed, settings)`), else from scratch
/// (`build(settings)`). The same choice is made on first use and on an unequal request; the
/// seed is only read.
template <KeyedFacetAnalysis T, KeyedFacetAnalysis Seed, class Build, class Rebuild>
  requires std::same_as<typename T::Settings, typename Seed::Settings>
FacetRef<T> seeded_facet(const SourceContext& source, const typename T::Settings& settings, Build&& build,
                         Rebuild&& rebuild) {
  auto build_or_rebuild = [&](const typename T::Settings& key) -> T {
    FacetView<Seed> seed = peek_facet<Seed>(source);
    if (seed && *seed.key() == key) return rebuild(*seed.analysis, key);
    return build(key);
  };
  return facet<T>(source, settings, build_or_rebuild);
}

/// Fills the slot of `T` with `analysis` (unkeyed); false when it was already filled.
template <FacetAnalysis T>
  requires(!KeyedFacetAnalysis<T>)
bool put_facet(const SourceContext& source, T analysis) {
    return source.facets().put(
        StoredFacet{&kFacetTypeOf<T>, nullptr, std::make_shared<T>(std::move(analysis))});
}

/// Fills the slot of `T` with `analysis` built for `settings`; false when it was already filled.
template <KeyedFacetAnalysis T>
bool put_facet(const SourceContext& source, typename T::Settings settings, T analysis) {
  return source.facets().put(StoredFacet{&kFacetTypeOf<T>,
                                         std::make_shared<const typename T::Settings>(std::move(settings)),
                                         std::make_shared<T>(std::move(analysis))});
}

namespace facet_detail {

template <class T>
concept CarriedAcrossWindows = requires(const T& old, const WindowCarry& in) {
  T::carry_before_splice(old, in);
};

template <class T>
using WindowCarried = typename decltype(T::carry_before_splice(
    std::declval<const T&>(), std::declval<const WindowCarry&>()))::value_type;

template <class T>
concept CompletedAfterSplice = CarriedAcrossWindows<T> && requires { &T::carry_after_splice; };

template <class T>
concept CarriedThroughBatch = requires(const T& old, std::span<const primitives::edit::EditDelta> deltas) {
  T::carry_through_batch(old, deltas);
};

template <class T>
CarryOutcome carry_before_splice(const StoredFacet& old, const WindowCarry& in, StoredFacet& out) {
  using Carried = WindowCarried<T>;
  std::optional<Carried> carried = T::carry_before_splice(stored_analysis<T>(old), in);
  if (!carried.has_value()) return CarryOutcome::kDropped;
  // Not yet shared: the second step may still change it.
  out = StoredFacet{&kFacetTypeOf<Carried>, old.settings, std::make_shared<Carried>(std::move(*carried))};
  return CarryOutcome::kCarried;
}

template <class T>
void carry_after_splice(StoredFacet& carried, const SourceContext& model, const WindowCarry& in) {
  using Carried = WindowCarried<T>;
  VELIN_DCHECK(carried.type == &kFacetTypeOf<Carried>,
               "invariant: a carried facet keeps its type between steps");
  // The first step made the value and nobody else holds it yet.
  auto& value = const_cast<Carried&>(*static_cast<const Carried*>(carried.analysis.get()));
  T::carry_after_splice(value, stored_key<Carried>(carried), model, in);
}

template <class T>
concept CarriedInPlace = requires(T& value, std::span<const primitives::edit::EditDelta> deltas) {
  { T::carry_in_place(value, deltas) } -> std::same_as<bool>;
};

template <class T>
bool carry_through_batch(StoredFacet& old, std::span<const primitives::edit::EditDelta> deltas,
                         StoredFacet& out) {
  if constexpr (CarriedInPlace<T>) {
    // A slot taken from the old model that nobody else holds is mapped where it stands (values
    // are stored as non-const objects) instead of being copied.
    if (old.analysis.use_count() == 1) {
      auto& value = const_cast<T&>(*static_cast<const T*>(old.analysis.get()));
      if (!T::carry_in_place(value, deltas)) return false;
      out = StoredFacet{&kFacetTypeOf<T>, std::move(old.settings), std::move(old.analysis)};
      return true;
    }
  }
  std::optional<T> mapped = T::carry_through_batch(stored_analysis<T>(old), deltas);
  if (!mapped.has_value()) return false;
  out = StoredFacet{&kFacetTypeOf<T>, old.settings, std::make_shared<T>(std::move(*mapped))};
  return true;
}

template <FacetAnalysis T>
constexpr FacetType make_facet_type() {
  constexpr FacetCarry carry = facet_carry(T::kFacetId);
  FacetType type{.id = T::kFacetId};
  if constexpr (CarriedAcrossWindows<T>) {
    static_assert(carry == FacetCarry::kAcrossWindows,
                  "only a slot carried across windows has window carriers");
    static_assert(KeyedFacetAnalysis<T> && KeyedFacetAnalysis<WindowCarried<T>> &&
                      std::same_as<typename T::Settings, typename WindowCarried<T>::Settings>,
                  "a facet carried across windows keeps its settings key");
    type.carry_before_splice = &facet_detail::carry_before_splice<T>;
    if constexpr (CompletedAfterSplice<T>) type.carry_after_splice = &facet_detail::carry_after_splice<T>;
  }
  if constexpr (CarriedThroughBatch<T>) {
    static_assert(carry == FacetCarry::kAcrossBatch,
                  "only a slot carried across every batch has a batch carrier");
    type.carry_through_batch = &facet_detail::carry_through_batch<T>;
  }
  return type;
}

}  // namespace facet_detail
}  // namespace velin::source
