// The slide walk: shifts, in place, every byte range of the statements an incremental reparse
// keeps, and puts the re-parsed statement of each nested reparse window in place of the old one.
#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "source/reparse/edit_deltas.h"
#include "syntax/arena.h"
#include "syntax/ast.h"
#include "syntax/token.h"

namespace velin::source::reparse {

struct TextRangeHash {
  size_t operator()(TextRange range) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(range.start) << 32) | range.end);
  }
};

/// The re-parsed statements of a nested reparse window, which take the place of the run of
/// sibling statements (one or more) that the window's old range spans.
struct RunReplacement {
  TextRange old_range;                        // the run's first start to its last end, old text
  std::span<syntax::Stmt* const> statements;  // not empty; in new-text offsets
  syntax::Arena* arena = nullptr;             // holds a suite whose length changes
};

/// The state of one slide walk.
struct StatementSlider {
  /// Old ranges of the top-level reparse windows, sorted by start: statements wholly inside one
  /// of them are not walked.
  std::vector<TextRange> skipped;
  /// Old ranges of the windows whose statements stay (`ReparsedWindow::same_tree`), sorted by
  /// start: their statements are walked with each range's end moved as its last token moves.
  std::vector<TextRange> kept;
  Deltas deltas;
  /// Re-parsed statements of the nested windows (already in new-text offsets), keyed by the old
  /// range of the statement each replaces. Entries are removed as they are used.
  std::unordered_map<TextRange, syntax::Stmt*, TextRangeHash> replacements;
  /// Runs replaced by the nested windows, sorted by start: the walk meets them in this order
  /// (each lies inside statements that hold a marker, which are all walked).
  std::vector<RunReplacement> runs;
  size_t next_run = 0;  // the first run not yet met
};

/// Shifts every range inside the statement in `slot`, or replaces the statement by its
/// re-parsed counterpart when `replacements` holds its exact range. A statement ending before
/// the first marker is left untouched.
void slide_statement(StatementSlider& slider, syntax::Stmt*& slot);

/// `slide_statement` over each statement of a suite that no `skipped` range contains, with each
/// run of `runs` met in it (by its first statement's start) replaced and left unwalked.
void slide_suite(StatementSlider& slider, syntax::List<syntax::Stmt*>& body);

/// Shifts every range of one expression tree.
void slide_expression(StatementSlider& slider, syntax::Expr& expression);

/// Gives each plain string part that `window` (new text) meets in the statements of `body`, slid
/// already, the flags of its token among `tokens` (the new ones): what a parse gives a string
/// whose quotes an edit swapped.
void requote_strings(syntax::List<syntax::Stmt*>& body, TextRange window,
                     std::span<const syntax::Token> tokens);

}  // namespace velin::source::reparse
