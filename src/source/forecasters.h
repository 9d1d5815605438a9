// The forecasters of a run: for each analysis below the rules that must foresee what a later
// rule will write, the function of that rule's module that tells it.
//
// The rule factory builds the table (rules/all/factory.h) from the forecasters the rule
// directories declare, the pipeline hands it to every model it runs, and the incremental
// reparse hands it on to the next model. The module that asks a forecaster declares its slot, a
// struct naming the slot's id and its function type:
//
//   struct StrandedSlot {
//     static constexpr source::ForecasterId kId = source::ForecasterId::kStranded;
//     using Function = StrandedBuilder;
//   };
//
// so that this file names none of the types the forecasters read or give. A slot left empty
// answers null, and its asker falls back to "the later rule changes nothing".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace velin::source {

/// One slot of the table each, named by what it forecasts.
enum class ForecasterId : uint8_t {
  kStranded,            // strip-stranded-padding's padding deletions (rule_primitives/pending)
  kBandPlan,            // band-constants' order of the module body (rule_primitives/import_pruning)
  kKeptMembers,         // the members reflow-imports keeps on a pruned import's first row (same)
  kBandMoves,           // band-constants' planned statement orders (rule_primitives/reserve)
  kSortMoves,           // alphabetize-siblings' planned member orders (same)
  kBandImports,         // band-constants' import runs and comment moves (rule_primitives/import_pruning)
  kFramedDocstrings,    // frame-docstrings' fixes (layout/later_fixes.h)
  kExpandedDocstrings,  // expand-docstrings' fixes (same)
  kStackedChains,       // stack-method-chains' fixes (same)
};

inline constexpr size_t kForecasterCount = 9;

/// The table: one function pointer per slot, empty slots null. A small value, copied with the
/// model that carries it.
class Forecasters {
 public:
  /// This table with `function` in `Slot`.
  template <class Slot>
  Forecasters& with(typename Slot::Function function) {
    static_assert(std::is_pointer_v<typename Slot::Function>, "a forecaster is a plain function");
    slots_[index(Slot::kId)] = reinterpret_cast<Erased>(function);
    return *this;
  }

  /// The function in `Slot`, or null.
  template <class Slot>
  typename Slot::Function get() const {
    return reinterpret_cast<typename Slot::Function>(slots_[index(Slot::kId)]);
  }

 private:
  using Erased = void (*)();

  static constexpr size_t index(ForecasterId id) { return static_cast<size_t>(id); }

  std::array<Erased, kForecasterCount> slots_{};
};

}  // namespace velin::source
