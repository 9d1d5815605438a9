// The layout of an over-long parenthesized operator expression inside its parentheses: the
// joined content on a row of its own when it fits there (hugging form), else one operand per
// row with its operator leading (broken form).
//
//   if (first_condition and second_condition and third_one):      if (
//       pass                                                  ->      first_condition
//                                                                     and second_condition
//                                                                     and third_one
//                                                                 ):
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rules/reflow_parentheses/flush.h"

namespace velin::rules::reflow_parentheses {

/// The removal edits of the removable candidates wholly inside `candidate`'s own range, sorted
/// by start with overlapping later ones dropped.
std::vector<Edit> nested_removals(const ParenCandidate& candidate, std::span<const ParenCandidate> candidates);

/// The text that replaces `candidate`'s paren range, or none when the candidate is inside an
/// operator or a bracket that stays, is not an operator expression, breaks only inside nested
/// brackets, or the text would read as another tree.
std::optional<std::string> plan_parenthesized_layout(const ParenReflowState& state, const ParenCandidate& candidate,
                                                     std::span<const ParenCandidate> candidates);

}  // namespace velin::rules::reflow_parentheses
