// The state of one reflow-collections run and the decision it takes at every display: join it
// onto one row, explode it (the layout in render.cpp), or leave it as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/seater.h"
#include "primitives/travel/travel.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/rule_settings.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "source/bracket_queries.h"
#include "source/edit/edit.h"
#include "source/edit/forecast.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::reflow_collections {

using primitives::edit::Edit;
using syntax::TextRange;

/// The last display `render_collection` left as written and what it was asked: its paren
/// parent, its prefix, indentation and suffix.
struct KeptAsWritten {
  const syntax::Expr* node = nullptr;
  source::ParenParent parent;
  uint64_t prefix = 0;
  uint64_t ind = 0;
  uint64_t suffix = 0;
};

/// One run's state: the one-row settings (with the function references and the pending f-string
/// rewrites filled in), the seating context handed to reflow-calls' planner (its collection
/// layout calls back into `render_collection`), the edits made so far, the file.
struct CollectionState {
  const ReflowCollectionsSettings& settings;
  const OneRowSettings& one_row;
  const primitives::edit::Forecast& forecast;
  const source::SourceContext& ctx;
  const layout::SeatingContext& seating;
  std::string_view ending;
  std::vector<Edit> edits;
  // An element display the exploded layout leaves as written is handed to reflow-calls'
  // seaters, which hand it straight back to `render_collection` at the same columns: the
  // answer is kept for that second question.
  mutable KeptAsWritten kept;
};

/// The new text of `node`'s range (a parenthesized tuple with its parentheses) at `prefix`
/// columns, its rows indented by `ind`, with `suffix` columns after it on its last row: its
/// one-row form when it is written across lines and that fits, its exploded form when it must
/// explode, none when it stays as written.
/// `owner` is the node's parent in the walk (it tells a `__all__` list alphabetize-siblings
/// will sort from any other).
std::optional<std::string> render_collection(const CollectionState& state, const syntax::Expr& node,
                                             source::ParenParent parent, primitives::walk::NodeRef owner,
                                             uint64_t prefix, uint64_t ind, uint64_t suffix);

/// The exploded form of a dict, set, list or parenthesized tuple whose rows are indented by
/// `ind` (the elements by `ind` + 4). With `plan`, the order alphabetize-siblings will give the
/// elements, rows are measured in that order (the text keeps the source order) and the element
/// it puts last is measured without a comma after it.
std::string explode_collection(const CollectionState& state, const syntax::Expr& node, uint64_t ind,
                               const std::optional<primitives::reorder_plan::ReorderPlan>& plan);

}  // namespace velin::rules::reflow_collections
