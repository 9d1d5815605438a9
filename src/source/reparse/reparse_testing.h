// Test support for the incremental reparse: applies an edit batch the way batch application
// does (weave plus markers), runs the reparse, and compares two models field by field.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/edit/edit.h"
#include "source/facet.h"
#include "source/reparse/carry.h"
#include "source/reparse/reparse.h"

namespace velin::source::reparse::testing {

/// The new text of a batch and its markers, two per edit.
struct AppliedBatch {
  std::string text;
  std::vector<EditDelta> deltas;
};

/// Weaves `edits` (sorted, non-overlapping) into `text` and records the markers.
AppliedBatch apply_edits(std::string_view text, std::span<const Edit> edits);

/// Applies `edits` to the model's text and reparses.
Expected<SourceContext, ReparseError> reparse_with_edits(SourceContext old, std::span<const Edit> edits,
                                                         std::string_view rule_id = "test-rule",
                                                         uint32_t check_word = 0);

/// A stand-in for an analysis in the "stranded" slot, carried unchanged by every windowed
/// reparse: a model whose old model held one shows which path the reparse took (the windowed
/// path carries it, the whole-text path does not).
struct CarriedMarker {
  static constexpr FacetId kFacetId = FacetId::kStranded;
  using Settings = int;

  static std::optional<CarriedMarker> carry_before_splice(const CarriedMarker& old, const WindowCarry&) {
    return old;
  }
};

/// A parse of `text` that must succeed (aborts the test binary otherwise).
SourceContext parse_or_die(std::string text, SourceKind kind = SourceKind::kPython,
                           CellBoundaries cells = {});

/// The first difference between two models (tree kinds and ranges, tokens with flags, comment
/// ranges, line ending, suppressions, cells), as text; empty when they agree.
std::string model_difference(const SourceContext& actual, const SourceContext& expected);

/// The semantic error of `model` under the checks `check_word` asks for (none when it asks for
/// none), by the whole-module check.
std::optional<syntax::SemanticError> semantic_error_of(const SourceContext& model, uint32_t check_word);

/// How a reparse outcome compares with a fresh `parse_source` of the same new text.
enum class Verdict {
  kAgrees,
  kRefusedButParses,       // refused, yet the new text parses (and compiles, when checked)
  kRefusedWithOtherError,  // refused as not compiling, with another error than its first one
  kAcceptedButFreshFails,  // accepted, yet a fresh parse (or its semantic check) fails
  kModelsDiffer,           // accepted, and the model differs from the fresh one
};
struct Comparison {
  Verdict verdict = Verdict::kAgrees;
  std::string detail;  // what differs, as text; empty when the outcome agrees

  bool agrees() const { return verdict == Verdict::kAgrees; }
};

/// Compares the outcome of `reparse_after_edits` for `new_text` with a fresh parse of it, the
/// way every differential check does: a refusal must be one the text deserves (it does not
/// parse, a notebook cell broke, or the semantic check that `check_word` asks for fails with the
/// very error refused); an accepted model must equal the fresh one (`model_difference`), cells
/// included. A refused notebook deserves the refusal when a cell of `cells` (the old model's cell
/// boundaries mapped through the batch: `map_cell_boundaries`) is broken or does not parse on its
/// own, as the loader asks of every cell, even where the text taken whole parses (a string may
/// run on into the next cell there).
Comparison compare_with_fresh_parse(const Expected<SourceContext, ReparseError>& got,
                                    const std::string& new_text, SourceKind kind, uint32_t check_word = 0,
                                    const CellBoundaries& cells = {});

}  // namespace velin::source::reparse::testing
