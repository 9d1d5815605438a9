// The slide walk: shifts, in place, every byte range of the statements an incremental reparse
// keeps, and puts the re-parsed statement of each nested reparse window in place of the old one.
#pragma once

#include <unordered_map>
#include <vector>

#include "source/reparse/edit_deltas.h"
#include "syntax/ast.h"

namespace velin::source::reparse {

struct TextRangeHash {
  size_t operator()(TextRange range) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(range.start) << 32) | range.end);
  }
};

/// The state of one slide walk.
struct StatementSlider {
  /// Old ranges of the top-level reparse windows, sorted by start: statements wholly inside one
  /// of them are not walked.
  std::vector<TextRange> skipped;
  Deltas deltas;
  /// Re-parsed statements of the nested windows (already in new-text offsets), keyed by the old
  /// range of the statement each replaces. Entries are removed as they are used.
  std::unordered_map<TextRange, syntax::Stmt*, TextRangeHash> replacements;
};

/// Shifts every range inside the statement in `slot`, or replaces the statement by its
/// re-parsed counterpart when `replacements` holds its exact range. A statement ending before
/// the first marker is left untouched.
void slide_statement(StatementSlider& slider, syntax::Stmt*& slot);

/// `slide_statement` over each statement of a suite that no `skipped` range contains.
void slide_suite(StatementSlider& slider, syntax::List<syntax::Stmt*>& body);

/// Shifts every range of one expression tree.
void slide_expression(StatementSlider& slider, syntax::Expr& expression);

}  // namespace velin::source::reparse
