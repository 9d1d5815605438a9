// How wide a parenthesized expression reads where it stands once its parentheses are gone: all
// widths after the rule's own edits so far, after the stranded-padding deletions still to come,
// and with the alignment columns later rules reserve.
//
//   if (first and second):     prefix "if " + body "first and second" + tail ":"
//       pass                   overflows when 3 + 16 + 1 passes the budget
#pragma once

#include <cstdint>
#include <span>

#include "rules/reflow_parentheses/flush.h"

namespace velin::rules::reflow_parentheses {

/// The width of the last row of [start, end) as it will read.
uint64_t edited_row_width(const ParenReflowState& state, uint32_t start, uint32_t end);

/// The column at which `offset` will stand: the width of its logical line's last row before it.
/// With calls reflowed, a prefix already over budget that holds whole calls is measured as if
/// each call's ")" stood one column after the line's indentation.
uint64_t line_prefix_width(const ParenReflowState& state, uint32_t offset);
/// The same, the start of the logical line holding `offset` being known.
uint64_t line_prefix_width(const ParenReflowState& state, uint32_t offset, uint32_t logical_start);

/// The width of `candidate`'s one-row text (it has one) where it stands once its parentheses are
/// gone: the text after the pending stranded-padding deletions inside it, with the blank that
/// takes the place of a parenthesis before an identifier character.
uint64_t one_row_width(const ParenReflowState& state, const ParenCandidate& candidate);

/// The columns saved by the removable candidates wholly inside [start, end): 2 each, less a
/// blank that takes the place of a parenthesis.
uint64_t nested_removal_savings(uint32_t start, uint32_t end, std::span<const ParenCandidate> candidates);

/// True when `candidate`, written on one row without its parentheses with the rest of its line,
/// would pass the budget. A candidate without a one-row text always overflows. The rest of the
/// line is cut after the "(" of a later candidate on it that will itself be laid out.
bool one_row_overflows(ParenReflowState& state, const ParenCandidate& candidate,
                       std::span<const ParenCandidate> candidates);

}  // namespace velin::rules::reflow_parentheses
