// The string split line-overflow offers for a plain literal that crosses the budget: the literal
// becomes implicitly concatenated pieces inside parentheses, one per row, each row as full as the
// budget allows. The offer is display-only.
//
//   x = "alpha beta gamma delta epsilon"      x = (
//                                        ->       "alpha beta gamma "
//                                                 "delta epsilon"
//                                             )
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rule_base/settings.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::line_overflow {

/// Segments [first, last) of a split: cut point `first` to cut point `last`.
struct SplitGroup {
  size_t first = 0;
  size_t last = 0;
  bool operator==(const SplitGroup&) const = default;
};

/// The places a literal's content may be cut: 0, the start of every word after the first, and
/// the content's length. In a literal with escapes (not raw), no cut falls inside a `\N{...}`
/// escape: the escape stays in the segment of the word it belongs to.
std::vector<uint32_t> split_cut_points(std::string_view content, bool raw);

/// The greedy grouping of the segments between `cuts` against the available width: a group takes
/// segments while their widths sum to at most `available`; a wider segment stands alone.
std::vector<SplitGroup> group_segments(std::span<const uint32_t> cuts, std::string_view content,
                                       Count available);

/// The content text of each group, from its first cut point to its last.
std::vector<std::string_view> split_pieces(std::span<const uint32_t> cuts, std::span<const SplitGroup> groups,
                                           std::string_view content);

/// What splitting a literal against a budget gives.
struct LiteralSplit {
  enum Kind {
    kSplit,              // two or more pieces: `edit` replaces the literal
    kOneGroupOfWords,    // one group, though the literal holds whitespace between words
    kOneGroup,           // one group of one word
  };
  Kind kind = kOneGroup;
  primitives::edit::Edit edit;
};

/// The split of `literal` (one part, on one line) against `budget`, in the file's line ending,
/// the pieces indented four spaces past the literal's line.
LiteralSplit split_literal(const source::SourceContext& ctx, const syntax::ExprStringLiteral& literal,
                           Count budget);

}  // namespace velin::rules::line_overflow
