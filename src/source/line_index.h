// The line table of a source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velin::source {

/// The unit a character offset within a line is counted in.
enum class PositionEncoding : uint8_t {
  kUtf8,   // bytes
  kUtf16,  // UTF-16 code units: a character outside the Basic Multilingual Plane counts 2
  kUtf32,  // characters (Unicode scalar values)
};

/// A 1-based line number and a 1-based character offset within that line, in some encoding's units.
struct LinePosition {
  size_t line = 1;
  size_t character = 1;
  bool operator==(const LinePosition&) const = default;
};

/// The ascending line start offsets of a text — 0, then the offset after every "\n", every
/// "\r\n" (once, after its "\n") and every lone "\r" — and whether the text holds any byte of
/// 0x80 or more. A byte-order mark is part of line 1 here (line 1 starts at 0).
class LineIndex {
 public:
  /// One replaced span of an edited text: old [old_start, old_end) became new [new_start, new_end).
  struct ReplacedSpan {
    uint32_t old_start = 0;
    uint32_t old_end = 0;
    uint32_t new_start = 0;
    uint32_t new_end = 0;
  };

  /// Builds the index of `text` (shorter than 4 GiB).
  static LineIndex build(std::string_view text);

  /// The index of `new_text`, made from `old`, the index of `old_text`, when `new_text` is
  /// `old_text` with `spans` (sorted, disjoint, in both texts) replaced: line starts away from the
  /// spans move by the spans' length changes and only the spans and their edges are scanned again.
  /// Equal to `build(new_text)`.
  static LineIndex edited(const LineIndex& old, std::string_view old_text, std::string_view new_text,
                          std::span<const ReplacedSpan> spans);

  bool operator==(const LineIndex&) const = default;

  std::span<const uint32_t> line_starts() const { return line_starts_; }
  /// The number of lines: one more than the number of line breaks.
  size_t line_count() const { return line_starts_.size(); }
  /// True when the text holds a byte of 0x80 or more.
  bool has_non_ascii() const { return has_non_ascii_; }

  /// The 1-based line number of `offset`: the number of line starts at or before it.
  size_t line_number(uint32_t offset) const;
  /// The start offset of the 1-based line `line` (at most `line_count()`).
  uint32_t line_start_offset(size_t line) const;
  /// The 1-based column of `offset` counted in characters (Unicode scalar values, not display
  /// width) from the start of its line; `text` is the indexed text and `offset` lies on a
  /// character boundary. A UTF-8 byte-order mark opening the text is not a column.
  size_t column_number(std::string_view text, uint32_t offset) const;
  /// `column_number` of `offset` for a caller that knows where its line starts (`line_start`),
  /// without looking the line up.
  size_t column_number_on_line(std::string_view text, uint32_t line_start, uint32_t offset) const;
  /// The line of `offset` (at most the length of `text`, the indexed text) and its offset within
  /// the line counted in `encoding`'s units, both 1-based. Unlike `column_number`, a byte-order
  /// mark counts as the character it is: editors that keep one hold it in their text.
  LinePosition position(std::string_view text, uint32_t offset, PositionEncoding encoding) const;

 private:
  std::vector<uint32_t> line_starts_;
  bool has_non_ascii_ = false;
};

}  // namespace velin::source
