// The annotated source snippets of the text report.
//
// One finding renders as its group, and when it carries a fix, the suggestion group after it:
//
//   warning: remove a trailing comma
//    --> src/a.py:3:13
//     |
//   1 | import os
//   2 |
//   3 | x = [1, 2, 3,]
//     |             ^ strip-trailing-commas
//   4 | print(x)
//     |
//   help: replace with
//     |
//   3 - x = [1, 2, 3,]
//   3 + x = [1, 2, 3]
//     |
//
// followed by one empty line. The layout is stable, since people and tools read it:
// - the gutter is as wide as the largest line number shown; " --> " lines up with it;
// - carets sit under the range by display width: a tab advances to the next multiple of four
//   columns, East Asian wide characters take two columns, combining marks none; control
//   characters show as their Control Pictures symbol (U+2400 + code) and the "\r" of a CRLF
//   ending is not shown;
// - an empty range is one caret at its place; a range over several lines is underlined from its
//   start to the end of its first line and from the start of its last line to its end, the label
//   after the second underline;
// - a run of more than five lines without an annotation keeps its first two and last two lines,
//   the rest folded into one "..." line;
// - a line wider than the width left beside the gutter is cut around the range's start, each cut
//   side marked with "…";
// - the suggestion shows, per fix edit, the lines the edit touches as "N - " lines and the same
//   lines patched as "N + " lines (a deletion of whole lines has no "+" lines);
// - in a notebook the window is whole cells, numbered from 1, after a line "cell {}" or
//   "cells {} to {}".
// Styled output colours the title level (warning bright yellow bold, help bright cyan bold), the
// message (bright white bold), the line numbers and gutter (bright cyan bold), the carets and
// label (bright yellow bold), removed lines (bright red) and added lines (bright green).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "diagnostics/diagnostic.h"
#include "outcome/outcome.h"
#include "source/source_context.h"
#include "support/text_chunk.h"

namespace velin::report {

namespace snippet_drawing {
class FindingWriter;
}  // namespace snippet_drawing

/// How snippets are drawn: with terminal colours or plain, and the width of the terminal.
struct SnippetRenderer {
  bool styled = false;
  size_t width = 140;
};

/// The text report of one file's findings, in their order, each followed by an empty line;
/// empty for no findings. `index` is the file's notebook index, null for a plain file.
/// The same report appended to `out`, for a caller that renders into a buffer it reuses.
void append_text_diagnostics(std::string& out, const SnippetRenderer& renderer,
                             std::span<const diagnostics::Diagnostic> diagnostics,
                             const source::SourceFile& source, const outcome::NotebookIndex* index);

/// The reports of one file's findings, one finding at a time (its snippet and the empty line
/// after it) appended to whichever buffer the caller gives: the report of a file is its
/// findings' reports in order, so a caller may spread a long one over several buffers. What the
/// findings of a file share (the line looked up last, scratch memory) is kept between them.
/// `renderer`, `source` and `index` outlive the writer.
class TextDiagnosticWriter {
 public:
  TextDiagnosticWriter(const SnippetRenderer& renderer, const source::SourceFile& source,
                       const outcome::NotebookIndex* index);
  ~TextDiagnosticWriter();
  TextDiagnosticWriter(const TextDiagnosticWriter&) = delete;
  TextDiagnosticWriter& operator=(const TextDiagnosticWriter&) = delete;

  void append(std::string& out, const diagnostics::Diagnostic& diagnostic);
  /// Appends the report of the first of `diagnostics` to `out`, then of each next one while
  /// `room` or more bytes of `out`'s capacity are left before it; returns how many it appended
  /// (none for no diagnostics). `out` is grown and cut back once for them all.
  size_t append_while_room(std::string& out, std::span<const diagnostics::Diagnostic> diagnostics,
                           size_t room);
  /// The same into a chunk, whose room is written only as the reports are.
  size_t append_while_room(TextChunk& out, std::span<const diagnostics::Diagnostic> diagnostics, size_t room);

 private:
  std::unique_ptr<snippet_drawing::FindingWriter> writer_;
};

std::string render_text_diagnostics(const SnippetRenderer& renderer,
                                    std::span<const diagnostics::Diagnostic> diagnostics,
                                    const source::SourceFile& source, const outcome::NotebookIndex* index);

}  // namespace velin::report
