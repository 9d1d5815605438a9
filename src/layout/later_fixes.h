// The fixes of later rules that line-overflow reads to tell which lines the rest of the run will
// change: frame-docstrings' and expand-docstrings' docstring fixes and stack-method-chains'
// stacked chains. Each forecast rule's module fills its slot of the model's forecasters
// (source/forecasters.h); while a slot is empty its rule changes nothing.
#pragma once

#include <memory>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "rule_base/rule_settings.h"
#include "source/forecasters.h"
#include "source/source_context.h"

namespace velin::layout {

/// The fixes a later rule will write, in its own order; shared with the analysis that holds them.
using LaterFixes = std::shared_ptr<const std::vector<diagnostics::Fix>>;

/// What a docstring rule's module forecasts with: its fixes of every docstring of the file.
using DocstringFixes = const std::vector<diagnostics::Fix>& (*)(const source::SourceContext& ctx);

/// The forecasters' slot of frame-docstrings' fixes.
struct FramedDocstringsSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kFramedDocstrings;
  using Function = DocstringFixes;
};

/// The forecasters' slot of expand-docstrings' fixes.
struct ExpandedDocstringsSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kExpandedDocstrings;
  using Function = DocstringFixes;
};

/// What stack-method-chains' module forecasts with: the chains it stacks under `settings`.
using ChainFixes = LaterFixes (*)(const source::SourceContext& ctx,
                                  const rules::StackMethodChainsSettings& settings);

/// The forecasters' slot of stack-method-chains' fixes.
struct StackedChainsSlot {
  static constexpr source::ForecasterId kId = source::ForecasterId::kStackedChains;
  using Function = ChainFixes;
};

}  // namespace velin::layout
