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
std::vector<Edit> nested_removals(const ParenCandidate& candidate,
                                  std::span<const ParenCandidate> candidates);

/// The index of `candidate` in `candidates`, of which it is one.
size_t candidate_index(std::span<const ParenCandidate> candidates, const ParenCandidate& candidate);

/// Fills the state's line facts of `candidates` on first use, in one forward scan over the tokens
/// of the logical lines that hold a candidate: each one's logical line start, and whether every
/// bracket open at its "(" on that line is the "(" of a removable candidate.
void learn_candidate_lines(ParenReflowState& state, std::span<const ParenCandidate> candidates);

/// The text that replaces `candidate`'s paren range, or none when the candidate is inside an
/// operator or a bracket that stays, is not an operator expression, breaks only inside nested
/// brackets, or the text would read as another tree. The plan reads none of the rule's own
/// edits: it is made once per candidate and kept in the state.
const std::optional<std::string>& plan_parenthesized_layout(ParenReflowState& state,
                                                            const ParenCandidate& candidate,
                                                            std::span<const ParenCandidate> candidates);

}  // namespace velin::rules::reflow_parentheses
