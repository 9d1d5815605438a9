// Blank-line scans around statements. Whitespace here is space, tab, line feed, form feed and
// carriage return (a vertical tab is not whitespace). No scan crosses a notebook cell boundary.
#pragma once

#include <cstdint>
#include <optional>

#include "source/source_view.h"
#include "syntax/text_range.h"

namespace velin::source {

/// The start offset of the notebook cell that holds `offset` (the last cell for the text's end);
/// 0 outside notebooks.
uint32_t cell_start_of(std::span<const uint32_t> cells, uint32_t offset);

/// The end of the content of the notebook cell that holds `offset`, without its separator
/// newline; the text's end outside notebooks.
uint32_t cell_content_end_of(std::span<const uint32_t> cells, uint32_t offset, uint32_t text_size);

/// Going back from `offset` over whitespace: the point just after the last other byte, or 0;
/// never before the start of the cell that holds `offset`.
uint32_t blank_run_start(const SourceView& source, uint32_t offset);

/// The blank lines right above `offset` (a line start): [start of the first blank line, offset],
/// empty when none lies between. None when nothing but whitespace precedes `offset` in its cell
/// (or text), and when the line after the last code line continues it through a backslash.
std::optional<syntax::TextRange> leading_blank_lines(const SourceView& source, uint32_t offset);

/// The blank lines from `offset` (a line start) down to the line of the next non-whitespace
/// byte, within the cell that holds `anchor`: [offset, that line's start]. None when only
/// whitespace follows up to the end of that cell's content (or of the text).
std::optional<syntax::TextRange> trailing_blank_lines(const SourceView& source, uint32_t anchor,
                                                      uint32_t offset);

/// The number of line ends inside `range`: breaks ("\n", "\r" or "\r\n") that end before the
/// range's end, walking line by line from its start.
size_t count_line_breaks(std::string_view text, syntax::TextRange range);

}  // namespace velin::source
