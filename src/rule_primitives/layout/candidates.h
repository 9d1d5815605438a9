// The reflow candidates of a file: the collection literals reflow-collections may explode and the
// calls whose arguments reflow-calls may explode, each a once-filled facet of the source model.
//
//   x = [a, b]       candidate collection [a, b]      y = [a]         none (one element)
//   f(a)             candidate call (a)               g()             none (no argument)
//   h(a,  # note     none: a comment between the parentheses
//     b)
#pragma once

#include <span>
#include <vector>

#include "source/facet.h"
#include "source/source_context.h"
#include "syntax/text_range.h"

namespace velin::primitives::layout {

using syntax::TextRange;

/// The ranges, bracket through bracket, of the dicts with an entry, the lists and sets of two or
/// more elements and the parenthesized tuples of two or more that hold no comment and no
/// suppression for reflow-collections covers, outside f-string and t-string replacement fields;
/// ascending by start.
struct ReflowableCollections {
  static constexpr source::FacetId kFacetId = source::FacetId::kReflowableCollections;
  std::vector<TextRange> ranges;
};

/// The argument lists, "(" through ")", of the calls that pass an argument, hold no comment
/// between their parentheses and that no suppression for reflow-calls covers, outside f-string
/// and t-string replacement fields; ascending by start.
struct ReflowableCalls {
  static constexpr source::FacetId kFacetId = source::FacetId::kReflowableCalls;
  std::vector<TextRange> ranges;
};

/// The candidate collections of `ctx`. The first read of either list fills both, in one walk.
std::span<const TextRange> reflowable_collections(const source::SourceContext& ctx);

/// The candidate calls of `ctx`. The first read of either list fills both, in one walk.
std::span<const TextRange> reflowable_calls(const source::SourceContext& ctx);

/// True when `ranges` (ascending by start) holds `range` exactly; a binary search.
bool holds_candidate(std::span<const TextRange> ranges, TextRange range);

}  // namespace velin::primitives::layout
