// The walker over one docstring's lines and the flush of its pending paragraph: the words of the
// gathered lines, joined by single spaces, refilled to the description budget under the
// paragraph's first-line prefix and hanging indentation.
//
//   Args:                                     Args:
//       x (int): the value to add to the  ->      x (int): the value to add to the
//           total.                                    total.    (hanging indentation:
//                                                               the description's column)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rule_primitives/docstring/grammar.h"

namespace velin::primitives::rewrap {

/// Where the walk stands in a docstring's sections.
enum class SectionState : uint8_t {
  kDescription,  // outside any section
  kSection,      // inside a section, no entry open
  kEntry,        // an entry's description paragraph is pending
};

/// The running text gathered for one flush.
struct PendingParagraph {
  std::string text;          // the lines' words so far, joined by single spaces
  bool holds_lines = false;  // a line was gathered (its words may be none)
  std::string first_prefix;  // the first line's indentation, then an entry's head as written
  size_t removed = 0;        // the columns strip-stranded-padding will take out of the head
  std::string hanging;       // the prefix of the second and later lines
  std::string written;       // an entry's lines as written, each followed by the line ending
  bool keep_written = false;  // the flush copies `written` instead of refilling
};

/// The state of the walk over one docstring.
struct RewrapWalker {
  docstring::LineClassifier classifier;
  std::string output;
  PendingParagraph paragraph;
  bool raw = false;
  SectionState state = SectionState::kDescription;
  std::string_view line_ending;
  size_t description_width = 0;
  std::optional<size_t> continuation_indent;  // indent width of the open entry's continuation lines
  bool literal_section = false;               // the open section holds examples: copied as written
};

/// Appends the words of `line` (cut at runs of spaces, tabs, vertical tabs and form feeds) to
/// `text`, one space before each word but a first.
void append_words(std::string& text, std::string_view line);

/// Flushes the pending paragraph into the walker's output, each produced line followed by the
/// line ending, and clears it; `Entry` becomes `Section` whether or not lines were pending.
/// With removable head columns, the first line is budgeted as if they were gone. A paragraph
/// marked `keep_written` is copied as written.
void wrap_paragraph(RewrapWalker& walker);

}  // namespace velin::primitives::rewrap
