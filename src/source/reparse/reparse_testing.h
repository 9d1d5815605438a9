// Test support for the incremental reparse: applies an edit batch the way batch application
// does (weave plus markers), runs the reparse, and compares two models field by field.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/edit/edit.h"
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

  static std::optional<CarriedMarker> carry_before_splice(const CarriedMarker& old, const WindowCarry&) { return old; }
};

/// A parse of `text` that must succeed (aborts the test binary otherwise).
SourceContext parse_or_die(std::string text, SourceKind kind = SourceKind::kPython, CellBoundaries cells = {});

/// The first difference between two models (tree kinds and ranges, tokens with flags, comment
/// ranges, line ending, suppressions, cells), as text; empty when they agree.
std::string model_difference(const SourceContext& actual, const SourceContext& expected);

}  // namespace velin::source::reparse::testing
