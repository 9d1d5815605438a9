// What reflow-calls' seater records of the places it gives calls: the future layout answers from
// it (`FutureLayout::placement`, `FutureLayout::kept_on_one_row`); the seater (`layout`) writes
// it, as the "seating" analysis of a whole file or for one node a rule writes elsewhere. Beside
// it, what the signature measure (`layout`) records of the signatures reflow-signatures reshapes
// (`FutureLayout::signature_reshaped`).
//
//   f(aaaa,           a chain or call seated at column 2 of a row based at 0: its placement
//     bbbb.c().d())   {prefix 2, base_indent 0, shift, suffix 2}
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "syntax/text_range.h"

namespace velin::primitives::future_layout {

/// Where a node stands: the column it starts at, the indentation of the row its statement row
/// begins on, the seater's continuation shift, and the width that follows it on its row.
struct Placement {
  uint64_t prefix = 0;
  uint64_t base_indent = 0;
  int64_t shift = 0;
  uint64_t suffix = 0;

  bool operator==(const Placement&) const = default;
};

/// A node's (start, end) as one map key.
constexpr uint64_t placement_key(uint32_t start, uint32_t end) {
  return (static_cast<uint64_t>(start) << 32) | end;
}

/// What a planner run records for other rules: the expressions kept on one row inside a pending
/// f-string rewrite (in the order found), and the placements measured by seaters of one node.
struct SeatingRecord {
  std::vector<syntax::TextRange> ranges;
  std::unordered_map<uint64_t, Placement> placements;
};

/// What the signature measure records for other rules: the "(" offsets of the signatures
/// reflow-signatures will lay out one parameter per row (they have no one-row form), ascending.
struct SignatureRecord {
  std::vector<uint32_t> reshaped;
};

}  // namespace velin::primitives::future_layout
