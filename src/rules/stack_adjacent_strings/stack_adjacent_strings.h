// stack-adjacent-strings: a run of adjacent string literals written partly or wholly on one line
// is laid out one literal per line, inside new parentheses, or at the item column of a bracket
// that already stands one item per row. Docstrings, runs with a multi-line part, runs already one
// literal per line and runs holding a comment are left as written; a stack is kept only when the
// statement still parses to the same tree (a mapping-pattern key cannot take parentheses).
//
//   message = "first part " "second part " "third"   ->   message = (
//                                                             "first part "
//                                                             "second part "
//                                                             "third"
//                                                         )
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/walk/parented_walk.h"
#include "rule_base/rule.h"
#include "source/line_ending.h"
#include "source/source_context.h"

namespace velin::rules::stack_adjacent_strings {

class StackAdjacentStrings final : public RuleBase<StackAdjacentStrings, RuleId::kStackAdjacentStrings> {
 public:
  using RuleBase::RuleBase;

  /// One fix per stacked run, each holding that run's replacement, in walk order.
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

/// True when the innermost bracket still open at `offset` within the innermost statement among
/// `ancestors` spans a line break between its opener and `offset`; false with no open bracket.
bool inside_broken_bracket(const source::SourceContext& ctx, uint32_t offset,
                           std::span<const primitives::walk::NodeRef> ancestors);

/// The part texts as a parenthesized stack, one per row, indented `indent` + 4.
std::string stack_strings(source::LineEnding ending, uint64_t indent, std::span<const std::string> parts);

}  // namespace velin::rules::stack_adjacent_strings
