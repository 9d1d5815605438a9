// The edit record and the primitives that build, order, merge and apply edits.
//
// Every rewrite is a list of `Edit`s against one source text. Edits are totally ordered
// (start, then end, then content with "no content" first) and an edit overlaps its predecessor
// in that order when it starts before the predecessor's end; touching edits and several
// insertions at one offset do not overlap. A sorted list without overlap is applicable and
// weaves in one straight pass.
//
// Offsets handed to these functions lie on UTF-8 character boundaries of the text.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "syntax/text_range.h"

namespace velin::primitives::edit {

using syntax::TextRange;

/// One text replacement: `content` takes the place of `range`; no content means deletion.
/// An insertion has content and an empty range.
struct Edit {
  std::optional<std::string> content;
  TextRange range;

  static Edit deletion(TextRange range) { return Edit{std::nullopt, range}; }
  static Edit insertion(uint32_t offset, std::string text) {
    return Edit{std::move(text), TextRange::empty_at(offset)};
  }
  static Edit replacement(TextRange range, std::string text) { return Edit{std::move(text), range}; }

  bool is_deletion() const { return !content.has_value(); }
  bool is_insertion() const { return content.has_value() && range.is_empty(); }
  /// The replacement text; empty for a deletion.
  std::string_view content_text() const { return content ? std::string_view(*content) : std::string_view(); }

  bool operator==(const Edit&) const = default;
};

/// The total order of edits: start, end, then content (none before any text; texts byte by
/// byte, a prefix before the longer text).
std::strong_ordering operator<=>(const Edit& a, const Edit& b);

/// True when `next`, ordered after `prev`, starts before `prev` ends.
constexpr bool overlaps_predecessor(const Edit& prev, const Edit& next) {
  return next.range.start < prev.range.end;
}

/// True when `edits` is sorted in the total order and no edit overlaps its predecessor.
bool is_applicable(std::span<const Edit> edits);

/// A text that is either an unchanged stretch of the source (a view, no copy) or a new owned
/// text. A view always means "this stretch reads as the source does".
class SpanText {
 public:
  static SpanText view(std::string_view text) { return SpanText(text); }
  static SpanText owned(std::string text) { return SpanText(std::move(text)); }

  bool is_view() const { return text_.index() == 0; }
  std::string_view text() const {
    return is_view() ? std::get<0>(text_) : std::string_view(std::get<1>(text_));
  }
  /// The text as an owned string (copies a view).
  std::string into_string() &&;

  bool operator==(std::string_view other) const { return text() == other; }

 private:
  explicit SpanText(std::string_view v) : text_(std::in_place_index<0>, v) {}
  explicit SpanText(std::string s) : text_(std::in_place_index<1>, std::move(s)) {}
  std::variant<std::string_view, std::string> text_;
};

/// The narrowed form of a replacement: the changed middle and the text that replaces it.
struct NarrowedReplacement {
  TextRange range;
  std::string text;
  bool operator==(const NarrowedReplacement&) const = default;
};

/// The smallest replacement that turns `old_text` (the source slice [start, end)) into
/// `replacement`: common prefix and suffix are cut by whole UTF-8 characters, the suffix never
/// reaching into the prefix. None when the two are equal byte for byte.
[[nodiscard]] std::optional<NarrowedReplacement> narrow_replacement(std::string_view replacement,
                                                                    uint32_t start, uint32_t end,
                                                                    std::string_view old_text);

/// The edit that turns the stretch [start, end) of `text` into `replacement`, narrowed to its
/// changed middle; an empty narrowed text becomes a deletion. None when nothing changes.
[[nodiscard]] std::optional<Edit> replacement_edit(std::string_view text, uint32_t start, uint32_t end,
                                                   std::string_view replacement);

/// Sorts candidate edits by start and, at one start, widest first (stable), then keeps every
/// edit that starts at or after the end of the last kept one. The result is applicable: at any
/// offset either one non-empty edit or any number of insertions (in input order).
[[nodiscard]] std::vector<Edit> sort_edits_drop_overlaps(std::vector<Edit> edits);

/// Merges two edit lists, each sorted in the total order, without taking them. Of two equal
/// edits the one of `first` comes first.
struct EditMerge {
  std::span<const Edit> first;
  std::span<const Edit> second;
  size_t first_pos = 0;
  size_t second_pos = 0;
};
/// The next edit of the merge, or null when both lists are exhausted.
const Edit* merge_edits_next(EditMerge& merge);

/// Merges two owned edit lists, each sorted in the total order, consuming them. Of two equal
/// edits the one of `first` comes first.
class OwnedEditMerge {
 public:
  OwnedEditMerge(std::vector<Edit> first, std::vector<Edit> second)
      : first_(std::move(first)), second_(std::move(second)) {}

 private:
  friend std::optional<Edit> merge_owned_edits_next(OwnedEditMerge& merge);
  std::vector<Edit> first_;
  std::vector<Edit> second_;
  size_t first_pos_ = 0;
  size_t second_pos_ = 0;
};
/// The next edit of the merge, moved out of its list, or none when both are exhausted.
std::optional<Edit> merge_owned_edits_next(OwnedEditMerge& merge);

/// The text of `span` with `edits` (all inside `span`, in sequence order) applied; none when an
/// edit starts before the end of the edit before it.
[[nodiscard]] std::optional<std::string> weave_edits(std::string_view text, TextRange span,
                                                     std::span<const Edit> edits);

/// The span [start, end) of `text` as it reads once the edits of `edits` (sorted by start) that
/// lie inside it are applied. Edits starting before `start` or ending after `end` are not
/// applied; an insertion at either end is. A view of the source when nothing applies, and also
/// when two applicable edits overlap (a caller fault that debug builds stop at).
[[nodiscard]] SpanText apply_edits_to_span(std::string_view text, uint32_t start, uint32_t end,
                                           std::span<const Edit> edits);

/// A sub-range of a span and its new text (a view when the sub-range is unchanged).
struct SplicePiece {
  SpanText text;
  TextRange range;
};

/// The span [start, end) of `text` with every piece's text in place of its range. Pieces are in
/// source order, inside the span and disjoint. A view of the source when every piece is a view.
[[nodiscard]] SpanText splice_replacements(std::string_view text, uint32_t start, uint32_t end,
                                           std::span<const SplicePiece> pieces);

/// Splits a sorted, non-overlapping edit list into groups that each stay inside one notebook
/// cell: consecutive edits share a group until a cell boundary d lies with a < d <= c between the
/// start a of one edit and the start c of the next. Without boundaries all edits form one group.
struct CellEditGroups {
  std::span<const Edit> edits;
  std::span<const uint32_t> boundaries;  // ascending cell boundary offsets
  size_t next = 0;
};
/// The next group (its edits cloned), or none when the list is used up.
std::optional<std::vector<Edit>> next_cell_edit_group(CellEditGroups& groups);

/// True when `cp` is an identifier character: ASCII letter, digit or '_', or a character with
/// the Unicode Alphabetic property or of a Unicode number category (Nd, Nl, No).
bool is_ident_char(char32_t cp);

/// True when `offset` is not 0 and the character just before it is an identifier character.
bool ident_char_before(std::string_view text, uint32_t offset);

/// `insert` with one space in front when it begins with an identifier character and the
/// character before `offset` in `text` is one too (so two words do not run together).
[[nodiscard]] std::string separate_from_preceding_word(std::string_view text, uint32_t offset,
                                                       std::string insert);

}  // namespace velin::primitives::edit
