// The forecast-versus-outcome harness: runs the pipeline over a file one rule at a time and,
// before each rule whose output some earlier rule or analysis foresees, asks the forecaster in
// the model's table what that rule will write; once the rule has run, compares the forecast
// with what it wrote. A forecast that differs is a mismatch naming the forecaster, the file and
// the place (line and column in the text the rule ran on).
//
// The forecasts compared, each against the rule it predicts:
//   stranded     the "stranded" builder (StrandedSlot): strip-stranded-padding's edits, exactly
//   band-plan    the band planner of the import drops (BandPlanSlot): the module body order
//                band-constants writes
//   band-moves   the band side of the planned moves (BandMovesSlot): the order and line flags of
//                every block band-constants writes
//   sort-moves   the sort side of the planned moves (SortMovesSlot): the order and line flags of
//                every block alphabetize-siblings writes
//   fstrings     the f-string plan of the width-aware rules (`build_fstring_plan`): every
//                conversion prefer-fstring writes is planned (the plan has no width test)
//   collection-order  alphabetize-siblings' collection forecast (`reorder_collection`, which
//                reflow-collections and reflow-calls lay elements out by): the order the rule
//                gives each dict, set, `__all__` list and call's arguments; a forecast the rule
//                leaves unwritten (its layout refusals) is counted, not failed
// A block a moves planner leaves unplanned must keep the order of its assignments, the only
// statements the "columns" analysis forms runs of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "pipeline/pipeline.h"

namespace velin::forecast_harness {

/// One forecast that differs from what its rule wrote. Its place is in the text the rule ran on,
/// which the rules before it may have changed: `context` shows the lines there.
struct Mismatch {
  std::string forecaster;  // the name in the table above
  std::string file;
  uint32_t line = 0;  // 1-based, in the text the rule ran on
  uint32_t column = 0;
  std::string detail;
  std::string context;  // the line before the place and the place's line, as the rule saw them

  /// "forecaster: file:line:column: detail".
  std::string text() const;
};

/// What a run compared.
struct Tally {
  size_t files = 0;
  size_t forecasts = 0;   // forecasts compared with an outcome
  size_t unmatched = 0;   // blocks and collections the outcome no longer shows under the same names
  size_t declined = 0;    // collection orders forecast that the rule left as they were
  size_t refused = 0;     // files that did not parse
  size_t failed = 0;      // files whose pipeline failed (the rules after the failing one are not compared)
};

class Harness {
 public:
  /// A harness of the pipeline `config` builds with `factory` (its forecasters are the ones
  /// asked).
  Harness(const config::Config& config, rules::RuleFactory factory);

  /// Runs `text` through the pipeline rule by rule and appends every mismatch to `out`.
  void check(std::string_view name, std::string text, std::vector<Mismatch>& out);

  const Tally& tally() const { return tally_; }

 private:
  config::Config working_;
  pipeline::Pipeline pipeline_;
  Tally tally_;
};

}  // namespace velin::forecast_harness
