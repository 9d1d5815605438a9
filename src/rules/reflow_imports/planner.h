// The import run layout planner: for one statement sequence, which `from` imports of one module
// merge, and how the members of every `from` import are packed into rows, judged against the
// import line budget as the block will stand once the later rules have run (the statement order
// group-imports, alphabetize-siblings and band-constants give it, the blank lines between import
// groups, the `import` column align-imports gives it, the settled comment spacing).
//
//   from a import x                from os.path import join, split     <- planned at the column
//   from os.path import join  ->   from a       import x               align-imports will give
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rules/reflow_imports/state.h"
#include "source/statement_queries.h"

namespace velin::rules::reflow_imports {

/// The merge groups of `statements` (the sequence [range_start, range_end)), in the order of
/// their first statements; none when the sequence holds no import. Replaces the state's row map
/// with the rows planned for the sequence's `from` imports (empty without align-imports).
/// `module_level`: the band-constants forecast may apply; `keep`: only adjacent statements merge.
std::optional<std::vector<MergeGroup>> plan_import_runs(ReflowState& state, source::Statements statements,
                                                        uint32_t range_start, uint32_t range_end,
                                                        bool module_level, bool keep);

}  // namespace velin::rules::reflow_imports
