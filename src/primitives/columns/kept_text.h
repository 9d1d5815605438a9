// The text of an earlier model as the planning of the next one reads it: where the two texts
// agree, and the bytes of the earlier one, kept apart from its model. A reparse carries the text
// outside its windows as it was, so only the bytes of the windows need keeping; the rest is read
// from the later text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/text_range.h"

namespace velin::primitives::columns {

/// Where the text of the last model and the current one agree: their first `prefix` bytes and
/// their last `suffix` bytes (which never overlap the prefix in either text).
struct SharedEnds {
  uint32_t prefix = 0;
  uint32_t suffix = 0;
  uint32_t previous_length = 0;
  uint32_t length = 0;

  /// Where [start, end) of the current text stands in the last model's text, the same bytes
  /// there, when the range lies inside one of the shared ends; none otherwise.
  std::optional<uint32_t> previous_start(uint32_t start, uint32_t end) const {
    if (end <= prefix) return start;
    if (start >= length - suffix && end <= length) return start - (length - previous_length);
    return std::nullopt;
  }
};

/// The shared ends of `previous` and `current`.
SharedEnds shared_ends(std::string_view previous, std::string_view current);

/// An earlier text, read against the later text it was edited into. It keeps the bytes of the
/// windows a reparse re-parsed between the two and reads the rest from the later text; when the
/// windows do not describe the pair (see the constructor), it keeps the whole text.
///
///   earlier  "a = 1\nb = 2\nc = 3\n"   window [6, 12) "b = 2\n" kept
///   later    "a = 1\nbb = 22\nc = 3\n"  "a = 1\n" and "c = 3\n" read from here
class KeptText {
 public:
  KeptText() = default;
  /// All of `text`, copied.
  explicit KeptText(std::string_view text);
  /// `text` as re-parsed in `old_windows` (sorted, apart) into a text `length` long, where the
  /// windows stand at `windows`: the bytes between and around them are the same in both texts.
  /// The whole of `text` when the windows do not agree with that.
  KeptText(std::string_view text, std::span<const syntax::TextRange> old_windows,
           std::span<const syntax::TextRange> windows, uint32_t length);

  uint32_t size() const { return size_; }
  /// Where this text agrees with `later`, the text it is read against: the ends outside the
  /// windows, or, for a whole text, compared.
  SharedEnds ends(std::string_view later) const;
  /// True when bytes [start, start + bytes.size()) of this text are `bytes`; what it did not keep
  /// is read from `later`, the text it was edited into (false when `later` is another text).
  bool holds(std::string_view later, uint32_t start, std::string_view bytes) const;

 private:
  /// A stretch of the text, from `start` to the next piece's start (to the end for the last):
  /// kept in `bytes_` at `from`, or read from the later text at `from`.
  struct Piece {
    uint32_t start = 0;
    uint32_t from = 0;
    bool kept = false;
  };
  std::vector<Piece> pieces_;
  std::string bytes_;
  uint32_t size_ = 0;
  uint32_t later_length_ = 0;
  std::optional<syntax::TextRange> edited_;  // first window's start to the last's end, later text
  bool whole_ = true;
};

}  // namespace velin::primitives::columns
